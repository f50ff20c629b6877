/*
 * Checks which requests a caller may make of the daemon: registering under given ids, changing a
 * command, sending a path, and reading or writing the key of a file. Each test builds a Caller
 * from a uid and a gid and asks for a verdict about ids, a command entry or files in a temporary
 * directory. The tests need to run as root, since they give files to other ids and rely on root's
 * own files being closed to the user. The last test makes sure that such a judgement leaves the
 * thread with root's rights.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/Trust.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using trust::Caller;

// Handed to each Caller as the daemon's own uid; a caller with this uid passes the same checks as
// root in the tests below.
constexpr uid_t DAEMON = 50;
// No account has these ids, so the caller's only group is the one the kernel gave.
constexpr uid_t USER = 4901;
// Differs from USER, so that a mix-up of uid and gid would change a verdict.
constexpr gid_t GROUP = 4902;
constexpr uid_t ROOT = 0;

Caller callerWith(uid_t uid, gid_t gid) {
    // Real and effective ids are the same here, so no test depends on which of the two is
    // consulted.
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
    // The single `|` makes both calls run, and a -1 from either leaves a result other than 0. The
    // explicit chmod also makes the mode independent of the umask.
    EXPECT_EQ(::chown(path.c_str(), owner, group) | ::chmod(path.c_str(), mode), 0) << path;
    return path;
}

TEST(Trust, OrdinaryUserCannotRegisterUnderOtherIds) {
    EXPECT_TRUE(trust::mayRegisterAs(callerWith(ROOT, 10), 1002, 20));
    EXPECT_TRUE(trust::mayRegisterAs(callerWith(DAEMON, 10), 0, 0));
    const Caller ordinary = callerWith(1001, 10);
    EXPECT_TRUE(trust::mayRegisterAs(ordinary, 1001, 10));
    // Each pair differs from the permitted 1001:10 in one id only, so both ids are seen to be
    // checked. -1 gets no special treatment and is refused like any other foreign id.
    for (const auto& [uid, gid] : {std::pair{0, 10}, {1002, 10}, {1001, 0}, {-1, 10}, {1001, -1}}) {
        EXPECT_FALSE(trust::mayRegisterAs(ordinary, uid, gid)) << uid << ":" << gid;
    }
}

TEST(Trust, OnlyRootOrTheUserOfACommandMayChangeIt) {
    const qel::CmdSyncEntry roots{
        .command = "/bin/job", .param = "", .descriptor = 0, .interimId = 0, .uid = 0, .gid = 0};
    // Differs from the entry above in its uid alone. Its gid is 0, not GROUP, and the user may
    // still change it, so the uid decides.
    const qel::CmdSyncEntry users{
        .command = "/bin/job", .param = "", .descriptor = 0, .interimId = 0, .uid = USER, .gid = 0};
    EXPECT_FALSE(trust::mayChange(user, roots));
    EXPECT_TRUE(trust::mayChange(user, users));
    // Sharing the group of the permitted user is not enough.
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
    // The counterpart of the file above: the group may write as well as read, and that turns the
    // verdict.
    const std::string groupWritable = make(dir, "groupWritable", 0660, ROOT, GROUP);
    const std::string own = make(dir, "own", 0600, USER, GROUP);
    const std::string ownReadOnly = make(dir, "ownReadOnly", 0400, USER, GROUP);
    // The file itself is open to everyone; mode 0700 on its directory is what keeps the user out.
    const std::string closed = make(dir, "closed/readable", 0666);
    ::chmod((dir / "closed").c_str(), 0700);
    // Mode 0733 lets others write and search but not read, so the right to change a directory does
    // not suffice without the right to list it.
    const std::string unlistable = dir / "unlistable";
    fs::create_directory(unlistable);
    ::chmod(unlistable.c_str(), 0733);
    const std::string ownDirectory = dir / "ownDirectory";
    fs::create_directory(ownDirectory);
    ::chown(ownDirectory.c_str(), USER, GROUP);
    // The reverse case: anyone may list it, but only root may change it.
    const std::string rootsDirectory = dir / "rootsDirectory";
    fs::create_directory(rootsDirectory);
    ::chmod(rootsDirectory.c_str(), 0755);
    // Leads to a file that the user may not send. Named plainly, the link is judged by itself;
    // with a trailing slash the kernel follows it and finds no directory there.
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
    const auto maySend = [](const Caller& caller, const std::string& path) {
        return trust::pathToSend(caller, path, trust::Missing::Refused).has_value();
    };
    for (const auto& [path, verdict] : verdicts) EXPECT_EQ(maySend(user, path), verdict) << path;
    // The same path was refused to the user in the table above.
    EXPECT_TRUE(maySend(callerWith(DAEMON, GROUP), closed));
}

// The main judged a path as its kernel resolved it through a user's link, and the spare took the text
// name by name: what travels is the one object's own path.
TEST(Trust, WhatTravelsIsThePlainPathOfTheObjectThatTheCallerNamed) {
    const test::TempDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home + "/e/f/g");
    fs::create_directories(home + "/opt");
    const std::string own = make(dir, "home/opt/proof", 0644, USER, GROUP);
    // Makes the kernel and the text disagree. From d/../../../opt/proof the kernel starts in
    // e/f/g, climbs to f, e and home, and reaches home/opt/proof. Striking out names in the text
    // instead would climb from home/d to above the temporary directory.
    fs::create_symlink(home + "/e/f/g", home + "/d");
    fs::create_symlink(own, home + "/link");
    // These were created as root's, and the user could not change them.
    for (const char* name : {"/home", "/home/e", "/home/e/f", "/home/e/f/g", "/home/opt"}) {
        ::chown((dir / name).c_str(), USER, GROUP);
    }

    // With Missing::Allowed the existing part is resolved and the missing names are appended, so
    // d/not/yet/there becomes e/f/g/not/yet/there. A `..` after a missing name is refused, since
    // there is no directory to climb out of.
    const struct {
        std::string named;
        std::optional<std::string> sent;
        trust::Missing missing;
    } cases[] = {
        {home + "/d/../../../opt/proof", own, trust::Missing::Refused},
        {home + "/./opt//proof", own, trust::Missing::Refused},
        {home + "/link", home + "/link", trust::Missing::Refused},  // The link itself.
        {home + "/d/..", home + "/e/f", trust::Missing::Refused},
        {home + "/opt/later", std::nullopt, trust::Missing::Refused},
        {home + "/opt/later", home + "/opt/later", trust::Missing::Allowed},
        {home + "/not/yet/there", home + "/not/yet/there", trust::Missing::Allowed},
        {home + "/not/../there", std::nullopt, trust::Missing::Allowed},
        {home + "/d/not/yet/there", home + "/e/f/g/not/yet/there", trust::Missing::Allowed},
    };
    for (const auto& [named, sent, missing] : cases) {
        // Comparing the optionals covers both outcomes: a refusal must be empty, and a permitted
        // path must match exactly.
        EXPECT_EQ(trust::pathToSend(user, named, missing), sent) << named;
    }
}

TEST(Trust, KeyOfAFileIsReadOnlyByOneWhoMayReadTheFile) {
    const test::TempDir dir;
    const std::string readable = make(dir, "readable", 0644);
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    // The user owns the link but not its target. Unlike a path to send, a key is judged by the
    // file that the link leads to.
    const std::string link = dir / "link";
    fs::create_symlink(rootsOnly, link);
    ::lchown(link.c_str(), USER, GROUP);

    // An empty list names no file that could be refused.
    EXPECT_TRUE(trust::mayReadKeyOf(user, {}));
    EXPECT_TRUE(trust::mayReadKeyOf(user, {readable}));
    // One unreadable file refuses the whole list, even after a readable one.
    EXPECT_FALSE(trust::mayReadKeyOf(user, {readable, rootsOnly}));
    EXPECT_FALSE(trust::mayReadKeyOf(user, {link}));
    EXPECT_TRUE(trust::mayReadKeyOf(callerWith(ROOT, ROOT), {rootsOnly}));
}

TEST(Trust, KeyOfAFileIsWrittenOnlyByOneWhoMayWriteTheFile) {
    const test::TempDir dir;
    const std::string readable = make(dir, "readable", 0644);
    const std::string own = make(dir, "own", 0600, USER, GROUP);
    // Again the user's own link, this time to a file that it may read but not write.
    const std::string link = dir / "link";
    fs::create_symlink(readable, link);
    ::lchown(link.c_str(), USER, GROUP);

    EXPECT_TRUE(trust::mayWriteKeyOf(user, {}));
    EXPECT_TRUE(trust::mayWriteKeyOf(user, {own}));
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {readable}));
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {own, link}));
    // A missing file is refused to the user, whereas root may write its key.
    EXPECT_FALSE(trust::mayWriteKeyOf(user, {dir / "missing"}));
    EXPECT_TRUE(trust::mayWriteKeyOf(callerWith(ROOT, ROOT), {readable, dir / "missing"}));
}

TEST(Trust, JudgingAsACallerLeavesTheServingThreadRoot) {
    const test::TempDir dir;
    const std::string rootsOnly = make(dir, "rootsOnly", 0600);
    EXPECT_FALSE(trust::pathToSend(user, rootsOnly, trust::Missing::Refused));
    // access() judges by the real ids and would not notice a changed filesystem uid, so that is
    // asked for separately below.
    EXPECT_EQ(::access(rootsOnly.c_str(), R_OK), 0);
    // -1 is no valid id, so the call changes nothing and just returns the current filesystem uid,
    // which must be root's.
    EXPECT_EQ(::setfsuid(-1), 0);
}

}  // namespace
