#include "health/FMAvailDiskSpaceTest.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <optional>

#include <platform/base/SafeProcess.h>
#include <platform/os/Clock.h>

#include "base/FOFileMgr.h"
#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

// Whether df, asked about the device, measures the file system of the file. A device is named by its node or
// by a path on its file system, and a file of a layered one may show the device of its upper layer.
bool measures(const std::string& device, const std::string& path, const struct stat& file) {
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0) return false;
    if (S_ISBLK(node.st_mode)) return node.st_rdev == file.st_dev;
    if (node.st_dev == file.st_dev) return true;
    struct statvfs measured {};
    struct statvfs holding {};
    return ::statvfs(device.c_str(), &measured) == 0 && ::statvfs(path.c_str(), &holding) == 0 &&
           measured.f_fsid != 0 && measured.f_fsid == holding.f_fsid;
}

// The KB that the MAIN keeps on the device for a failover's last push. They are there for that push, and a
// spare, which keeps none, would otherwise seem to have more room than a main with the same files.
unsigned long roomKeptForLastPush(const std::string& device) {
    const std::string path = FOFileMgr().getLastPushRoom();
    struct stat room {};
    if (::lstat(path.c_str(), &room) != 0 || !S_ISREG(room.st_mode) || !measures(device, path, room))
        return 0;
    constexpr unsigned long BLOCKS_PER_KB = 2;
    return static_cast<unsigned long>(room.st_blocks) / BLOCKS_PER_KB;
}

// -1 if df cannot be started. An answer that is no number leaves `available` as it was.
int getAvailDiskSpace(const std::string& device, unsigned long& available) {
    std::string output;
    if (qel::readCommandOutput({"/usr/bin/df", "-b", device}, output).exitCode() < 0) return -1;
    if (const std::optional<unsigned long> free = availableDiskSpace(output))
        available = *free + roomKeptForLastPush(device);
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
