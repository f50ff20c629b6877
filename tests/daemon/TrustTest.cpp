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

// What is sent replaces the peer's file of that name, so reading it is not enough.
TEST(Trust, UserMaySendOnlyWhatTheKernelLetsItReadAndChange) {
    const test::TempDir dir;
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    const std::string readable = make(dir, "readable", 0644);
    const std::string groups = make(dir, "groups", 0640, ROOT, GROUP);
    const std::string groupWritable = make(dir, "groupWritable", 0660, ROOT, GROUP);
    const std::string own = make(dir, "own", 0600, USER, GROUP);
    const std::string ownReadOnly = make(dir, "ownReadOnly", 0400, USER, GROUP);
    const std::string closed = make(dir, "closed/readable", 0666);
    ::chmod((dir / "closed").c_str(), 0700);
    const std::string unlistable = dir / "unlistable";
    fs::create_directory(unlistable);
    ::chmod(unlistable.c_str(), 0733);
    const std::string ownDirectory = dir / "ownDirectory";
    fs::create_directory(ownDirectory);
    ::chown(ownDirectory.c_str(), USER, GROUP);
    const std::string rootsDirectory = dir / "rootsDirectory";
    fs::create_directory(rootsDirectory);
    ::chmod(rootsDirectory.c_str(), 0755);
    fs::create_symlink(rootsOnly, dir / "link");

    const std::pair<std::string, bool> verdicts[] = {
        {rootsOnly, false},
        {readable, false},
        {groups, false},
        {groupWritable, true},
        {own, true},
        {ownReadOnly, true},  // Its owner may give itself the right again.
        {closed, false},      // No search right on the way.
        {ownDirectory, true},
        {rootsDirectory, false},
        {unlistable, false},
        {dir / "link", true},  // The link travels, not what it leads to.
        {dir / "link/", false},
        {dir / "missing", false},
        {"relative", false},
    };
    for (const auto& [path, verdict] : verdicts) EXPECT_EQ(trust::maySend(user, path), verdict) << path;
    EXPECT_TRUE(trust::maySend(callerWith(DAEMON, GROUP), closed));
}

TEST(Trust, KeyOfAFileIsReadOnlyByOneWhoMayReadTheFile) {
    const test::TempDir dir;
    const std::string readable = make(dir, "readable", 0644);
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    const std::string link = dir / "link";
    fs::create_symlink(rootsOnly, link);
    ::lchown(link.c_str(), USER, GROUP);

    EXPECT_TRUE(trust::mayReadKeyOf(user, {}));
    EXPECT_TRUE(trust::mayReadKeyOf(user, {readable}));
    EXPECT_FALSE(trust::mayReadKeyOf(user, {readable, rootsOnly}));
    EXPECT_FALSE(trust::mayReadKeyOf(user, {link}));
    EXPECT_TRUE(trust::mayReadKeyOf(callerWith(ROOT, ROOT), {rootsOnly}));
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
    EXPECT_FALSE(trust::maySend(user, rootsOnly));
    EXPECT_EQ(::access(rootsOnly.c_str(), R_OK), 0);
    EXPECT_EQ(::setfsuid(-1), 0);
}

}  // namespace
