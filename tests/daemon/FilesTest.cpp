#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "base/FOStaleDataMgr.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(FOFileMgr, CleaningUpKeepsTheDirectoryAndFollowsNoLink) {
    const test::LogCapture log;
    const test::TempDir dir;
    const std::string outside = dir.write("outside/precious", "x");
    dir.write("work/file", "x");
    dir.write("work/deep/er/.hidden", "x");
    fs::create_directory_symlink(dir / "outside", dir / "work/link");

    EXPECT_EQ(FOFileMgr::cleanUpDir(dir / "work/link"), OPENDIR_FAILED);
    EXPECT_EQ(FOFileMgr::cleanUpDir(dir / "missing"), STAT_FAILED);
    EXPECT_EQ(FOFileMgr::cleanUpDir(dir / "work"), 0);

    EXPECT_TRUE(fs::is_empty(dir / "work"));
    EXPECT_TRUE(fs::exists(outside));
}

TEST(FOFileMgr, CleaningUpGoesNoDeeperThanAPathCanName) {
    const test::LogCapture log;
    const test::TempDir dir;
    const std::string name(NAME_MAX, 'x');
    fs::current_path(dir.path());
    for (int depth = 0; depth <= PATH_MAX / NAME_MAX; ++depth) {
        fs::create_directory(name);
        fs::current_path(name);
    }
    fs::current_path("/");

    EXPECT_EQ(FOFileMgr::cleanUpDir(dir.path()), ENOTEMPTY);
    EXPECT_TRUE(log.has(STAT_FAILED, Severity::Info));
}

TEST(FOFileMgr, CheckpointDirectoryOfEveryUserBecomesTheDaemonsWithItsFiles) {
    test::LogCapture log;
    const test::TempDir dir;
    QEL_DATA = dir.path().c_str();
    const std::string kept = dir.write(".failover/chkpt/0.5.1.0", "state");
    const fs::path chkpt = dir / ".failover/chkpt";
    fs::permissions(chkpt, fs::perms{01777});
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(chkpt.c_str(), 2001, 2001), 0);
    }

    const FOFileMgr files;
    files.keepChkptDirToTheDaemon();
    struct stat made {};
    ASSERT_EQ(::stat(chkpt.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0755);
    EXPECT_EQ(made.st_uid, ::geteuid());
    EXPECT_EQ(test::contentOf(kept), "state");
    EXPECT_TRUE(log.hasText("was 1777, and is now 755"));

    log.clear();
    files.keepChkptDirToTheDaemon();
    EXPECT_FALSE(log.hasText("is now")) << "a directory as it should be is left alone";
}

TEST(FOStaleDataMgr, TheMarkersAreApartAndTheirFailuresAreReported) {
    const test::LogCapture log;
    const test::TempDir dir;
    QEL_DATA = dir.path().c_str();
    const FOStaleDataMgr markers;
    EXPECT_EQ(markers.createHASramFile(), -1);

    fs::create_directories(dir / ".failover/local");
    EXPECT_EQ(markers.createQELDataFile(), 0);
    EXPECT_TRUE(fs::exists(dir / ".failover/local/qeldata.stale"));
    EXPECT_TRUE(markers.doesQELDataFileExist());
    EXPECT_FALSE(markers.doesHASramFileExist());

    EXPECT_EQ(markers.removeHASramFile(), -1);
    EXPECT_EQ(markers.removeQELDataFile(), 0);
    EXPECT_FALSE(markers.doesQELDataFileExist());
    EXPECT_THAT(log.numbers(), testing::ElementsAre(FILE_CREAT_FAILED, FILE_UNLINK_FAILED));
}

// The daemon runs with umask 0, so the mode that it names is the mode that others see.
TEST(FOStaleDataMgr, AMarkerIsCreatedEmptyAndReadableByAllAndLeavesNoDescriptor) {
    const test::TempDir dir;
    QEL_DATA = dir.path().c_str();
    fs::create_directories(dir / ".failover/local");
    const FOStaleDataMgr markers;
    const auto descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = descriptors();

    const mode_t umaskBefore = umask(0);
    EXPECT_EQ(markers.createHASramFile(), 0);
    const std::string marker = dir.write(".failover/local/hasram.stale", "left over");
    EXPECT_EQ(markers.createHASramFile(), 0);
    umask(umaskBefore);

    struct stat status {};
    ASSERT_EQ(stat(marker.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(descriptors(), before);
}

}  // namespace
