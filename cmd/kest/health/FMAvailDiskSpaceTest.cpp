#include "health/FMAvailDiskSpaceTest.h"

#include <platform/base/SafeProcess.h>
#include <platform/os/Clock.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

// -1 if df cannot be started. An answer that is no number leaves `available` as it was.
int getAvailDiskSpace(const std::string& device, unsigned long& available) {
    std::string output;
    if (qel::readCommandOutput({"/usr/bin/df", "-b", device}, output).exitCode() < 0) return -1;
    available = availableDiskSpace(output).value_or(available);
    return 0;
}

}  // namespace

bool FMAvailDiskSpaceTest::doTheTest() {
    disks.clear();
    const std::string device = config->getSysDiskDeviceName();
    const unsigned long threshold = config->getAvailDiskSpaceThreshold();

    unsigned long available = 0;
    if (getAvailDiskSpace(device, available) != 0) return false;
    disks.emplace_back(device, threshold, available);
    if (available >= threshold) return true;

    qel::sleepFor(std::chrono::seconds(config->getAvailDiskSpaceHoldTime()));
    return getAvailDiskSpace(device, available) == 0 && available >= threshold;
}

void FMAvailDiskSpaceTest::postTheTestResult(bool passed) {
    failoverMgr->postTestResult(fmshare::DISK_TEST, testStatus(passed));
    failoverMgr->setDiskStatusList(disks);
}

unsigned FMAvailDiskSpaceTest::getInterval() const { return config->getAvailDiskSpaceTestInterval(); }
