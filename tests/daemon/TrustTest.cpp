#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/Trust.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using trust::Caller;

constexpr uid_t DAEMON = 50;
// No account has these ids, so the caller's only group is the one the kernel gave.
constexpr uid_t USER = 4901;
constexpr gid_t GROUP = 4902;
constexpr uid_t ROOT = 0;

Caller callerWith(uid_t uid, gid_t gid) {
    door_cred_t ids{};
    ids.effectiveUid = ids.realUid = uid;
    ids.effectiveGid = ids.realGid = gid;
    return Caller(ids, DAEMON);
}

const Caller user = callerWith(USER, GROUP);

// Made by root, as the files that a user must not reach through the daemon are.
std::string make(const test::TempDir& dir, const std::string& name, mode_t mode, uid_t owner = ROOT,
                 gid_t group = ROOT) {
    const std::string path = dir.write(name, "content");
    EXPECT_EQ(::chown(path.c_str(), owner, group) | ::chmod(path.c_str(), mode), 0) << path;
    return path;
}

TEST(Trust, OrdinaryUserCannotRegisterUnderOtherIds) {
    EXPECT_TRUE(trust::mayRegisterAs(callerWith(ROOT, 10), 1002, 20));
    EXPECT_TRUE(trust::mayRegisterAs(callerWith(DAEMON, 10), 0, 0));
    const Caller ordinary = callerWith(1001, 10);
    EXPECT_TRUE(trust::mayRegisterAs(ordinary, 1001, 10));
    for (const auto& [uid, gid] : {std::pair{0, 10}, {1002, 10}, {1001, 0}, {-1, 10}, {1001, -1}}) {
        EXPECT_FALSE(trust::mayRegisterAs(ordinary, uid, gid)) << uid << ":" << gid;
    }
}

TEST(Trust, OnlyRootOrTheUserOfACommandMayChangeIt) {
    const qel::CmdSyncEntry roots{
        .command = "/bin/job", .param = "", .descriptor = 0, .interimId = 0, .uid = 0, .gid = 0};
    const qel::CmdSyncEntry users{
        .command = "/bin/job", .param = "", .descriptor = 0, .interimId = 0, .uid = USER, .gid = 0};
    EXPECT_FALSE(trust::mayChange(user, roots));
    EXPECT_TRUE(trust::mayChange(user, users));
    EXPECT_FALSE(trust::mayChange(callerWith(USER + 1, GROUP), users));
    EXPECT_TRUE(trust::mayChange(callerWith(ROOT, GROUP), users));
    EXPECT_TRUE(trust::mayChange(callerWith(DAEMON, GROUP), roots));
}

TEST(Trust, UserMaySendOnlyWhatTheKernelLetsItRead) {
    const test::TempDir dir;
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    const std::string groups = make(dir, "groups", 0640, ROOT, GROUP);
    const std::string own = make(dir, "own", 0600, USER, GROUP);
    const std::string closed = make(dir, "closed/readable", 0644);
    ::chmod((dir / "closed").c_str(), 0700);
    const std::string unlistable = dir / "unlistable";
    fs::create_directory(unlistable);
    ::chmod(unlistable.c_str(), 0711);
    fs::create_symlink(rootsOnly, dir / "link");

    const std::pair<std::string, bool> verdicts[] = {
        {rootsOnly, false},
        {groups, true},
        {own, true},
        {closed, false},  // No search right on the way.
        {dir.path(), true},
        {unlistable, false},
        {dir / "link", true},  // The link travels, not what it leads to.
        {dir / "link/", false},
        {dir / "missing", false},
        {"relative", false},
    };
    for (const auto& [path, verdict] : verdicts) EXPECT_EQ(trust::mayRead(user, path), verdict) << path;
    EXPECT_TRUE(trust::mayRead(callerWith(DAEMON, GROUP), closed));
}

TEST(Trust, KeyOfAFileIsWrittenOnlyByOneWhoMayWriteTheFile) {
    const test::TempDir dir;
    const std::string readable = make(dir, "readable", 0644);
    const std::string own = make(dir, "own", 0600, USER, GROUP);
    const std::string link = dir / "link";
    fs::create_symlink(readable, link);
    ::lchown(link.c_str(), USER, GROUP);

    EXPECT_TRUE(trust::mayWriteKeyOf(user, {}));
    EXPECT_TRUE(trust::mayWriteKeyOf(user, {own}));
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {readable}));
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {own, link}));
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {dir / "missing"}));
    EXPECT_TRUE(trust::mayWriteKeyOf(callerWith(ROOT, ROOT), {readable, dir / "missing"}));
}

TEST(Trust, JudgingAsACallerLeavesTheServingThreadRoot) {
    const test::TempDir dir;
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    EXPECT_FALSE(trust::mayRead(user, rootsOnly));
    EXPECT_EQ(::access(rootsOnly.c_str(), R_OK), 0);
    EXPECT_EQ(::setfsuid(-1), 0);
}

}  // namespace
