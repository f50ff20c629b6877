#include "health/FMAvailSysMemoryTest.h"

#include <platform/base/SafeProcess.h>
#include <platform/os/Clock.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

// -1 if swap cannot be started. An answer that is no number counts as nothing available.
int getAvailSysMem(unsigned long& available) {
    std::string output;
    if (qel::readCommandOutput({"/usr/sbin/swap", "-s"}, output).exitCode() < 0) return -1;
    available = availableSwap(output).value_or(0);
    return 0;
}

}  // namespace

bool FMAvailSysMemoryTest::doTheTest() {
    memory.threshold = config->getAvailSysMemoryThreshold();
    if (getAvailSysMem(memory.available) != 0) return false;
    if (memory.available >= memory.threshold) return true;

    qel::sleepFor(std::chrono::seconds(config->getAvailSysMemoryHoldTime()));
    return getAvailSysMem(memory.available) == 0 && memory.available >= memory.threshold;
}

void FMAvailSysMemoryTest::postTheTestResult(bool passed) {
    failoverMgr->postTestResult(fmshare::MEMORY_TEST, testStatus(passed));
    failoverMgr->setMemoryStatus(memory);
}

unsigned FMAvailSysMemoryTest::getInterval() const { return config->getAvailSysMemoryTestInterval(); }
