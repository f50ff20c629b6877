#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <platform/base/Files.h>

#include "DataDir.h"
#include "services/chkpt/ChkptRegistry.h"
#include "services/chkpt/Programs.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr long DEAD_PID = 0x7FFFFFF0;

// The unit's own clients are root's; what others may do is tried on a pair, as those users.
door_cred_t rootProcess(long pid = 12) { return {0, 0, 0, 0, static_cast<pid_t>(pid)}; }
const door_cred_t ROOT = rootProcess();
const door_cred_t OWNER{2001, 2001, 2001, 2001, 0x7FFFFFF0}, OTHER{2002, 2002, 2002, 2002, 0x7FFFFFF0};

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// What has been moved aside into the daemon's local directory, by the names it had.
std::vector<std::string> movedAside(const fs::path& local) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(local)) {
        const std::string name = entry.path().filename();
        const std::string original = name.substr(0, name.find(".moved-"));
        const bool isFile = entry.symlink_status().type() == fs::file_type::regular;
        contents.push_back(original + "=" + (isFile ? test::contentOf(entry.path()) : "?"));
    }
    std::ranges::sort(contents);
    return contents;
}

class Chkpt : public testing::Test {
protected:
    // The list files that a test writes as the daemon's own are writable by nobody else.
    Chkpt() { ::umask(022); }

    // Gives this process a name that no other has.
    static std::string becomeProgram(const std::string& prefix = "") {
        std::string name = (prefix + qel::randomName()).substr(0, 15);
        ::prctl(PR_SET_NAME, name.c_str());
        return name;
    }

    int init(const std::string& cmd, const std::string& args = "", long pid = 12) {
        int cd = -1;
        result = registry.chkptInit(cmd, args, cd, rootProcess(pid));
        return cd;
    }

    int openDyn(int cd, int key = 7, int priority = 2) {
        int sd = -1;
        result = registry.chkptOpenDyn(key, priority, cd, sd, ROOT);
        return sd;
    }

    std::string writeData(int cd, int sd) const {
        std::string path;
        EXPECT_EQ(registry.getFileName(sd, cd, path, ROOT), 0);
        EXPECT_EQ(qel::replaceFile(path, "data", 0644), 0);
        return path;
    }

    std::vector<ChkptRecord> recordsOfNextMain() const {
        ChkptRegistry next({});
        EXPECT_EQ(next.readChkptListFile(), 0);
        return next.records();
    }

    test::DataDir data;
    test::LogCapture log;
    const std::string listPath = data / ".failover/chkpt/chkpt.list";
    ChkptRegistry registry{{}};
    int result = 0;
};

TEST_F(Chkpt, ListFileAndDataFilesHaveTheirFormat) {
    ::umask(0);
    EXPECT_EQ(init("prog", "-a b"), 0);
    EXPECT_EQ(init("other"), 1);
    EXPECT_EQ(openDyn(1), 128);
    EXPECT_EQ(registry.chkptOpen(5, 0, ROOT), 0);
    EXPECT_EQ(registry.chkptOpen(5, 0, ROOT), 0);

    EXPECT_EQ(test::contentOf(listPath),
              "12:0:-1:1:0:prog:-a b\n12:1:-1:1:0:other:\n0:1:128:7:2::\n0:0:5:1:0::\n");
    EXPECT_EQ(fs::status(listPath).permissions(), fs::perms(0644));
    EXPECT_EQ(recordsOfNextMain(), registry.records());
    EXPECT_EQ(writeData(1, 128), data / ".failover/chkpt/1.128.7.2");
    std::string path;
    EXPECT_EQ(registry.getFileName(6, 0, path, ROOT), INVALID_CHKPT_DESCRIPTOR_SID);
}

TEST_F(Chkpt, ReloadSkipsInvalidLinesAndHandsOutNoNumberTwice) {
    std::vector<std::string> invalid{
        "no colon",       ":9:-1:1:0:p:",   "12::-1:1:0:p:x", "12:2:-1:1:0",  "-4:9:-1:1:0:p:",
        "0:1024:0:1:0::", "0:0:1024:1:0::", "0:0:-2:1:0::",   "0:0:3:-1:0::", "0:4294967297:0:1:0::"};
    invalid.push_back("12:0:-1:1:0:" + std::string(1011, 'x'));  // Fits only without its last field.
    std::string lines = "# comment\n\n 12 :0:-1:1:0: pr og/:a b\n0:0:128:7:2::\n13:1:-1:1:0::shifted\n";
    for (const std::string& line : invalid) lines += line + "\n";
    data.write(".failover/chkpt/chkpt.list", lines + "14:3:-1:1:0:unfinished:");

    ASSERT_EQ(registry.readChkptListFile(), 0);
    EXPECT_THAT(registry.records(),
                ElementsAre(ChkptRecord{0, -1, 12, 1, 0, "prog", "a b"}, ChkptRecord{0, 128, 0, 7, 2},
                            ChkptRecord{1, -1, 13, 1, 0, "shifted"}));
    EXPECT_EQ(log.count(INVALID_STRING_FORMAT_FOUND), invalid.size());
    EXPECT_EQ(init("new"), 3);
    EXPECT_EQ(openDyn(0), 129);

    fs::remove(listPath);
    EXPECT_EQ(registry.readChkptListFile(), FILE_OPEN_FAILED);
    EXPECT_EQ(registry.records().size(), 5);

    data.write(".failover/chkpt/chkpt.list", "0:0:1:1:0::\n" + std::string(1024, '1') + "\n0:0:2:1:0::\n");
    EXPECT_EQ(registry.readChkptListFile(), KEST_ACCESS_CONFIG_FILE);
    EXPECT_THAT(registry.records(), ElementsAre(ChkptRecord{0, 1}));
}

TEST_F(Chkpt, WhatTheFileCannotHoldIsRefused) {
    const std::size_t longest = 1023 - std::string("12:0:-1:1:0:p:").size();
    const std::pair<std::string, std::string> clients[] = {
        {"p", "x\n1:9:-1:1:0:forged"},       {"p", "x\ny"}, {"two words", ""}, {"dir/", ""}, {"", "args"},
        {"p", std::string(longest + 1, 'x')}};
    for (const auto& [cmd, args] : clients) {
        EXPECT_EQ(init(cmd, args), -1) << cmd << " " << args;
        EXPECT_EQ(result, INVALID_STRING_FORMAT_FOUND);
    }
    EXPECT_EQ(openDyn(0, -1, 0), -1);
    EXPECT_EQ(openDyn(0, 0, -1), -1);
    EXPECT_EQ(openDyn(1024), -1);
    for (const auto& [cd, sd] : {std::pair{-1, 0}, {1024, 0}, {0, -1}, {0, 1024}}) {
        EXPECT_EQ(registry.chkptOpen(sd, cd, ROOT), INVALID_CHKPT_DESCRIPTOR_SID);
    }
    EXPECT_THAT(registry.records(), IsEmpty());
    EXPECT_FALSE(fs::exists(listPath));

    EXPECT_EQ(init("p", std::string(longest, 'x')), 0);
    EXPECT_EQ(openDyn(0), 128);
    EXPECT_EQ(recordsOfNextMain(), registry.records());
}

// A colon ends a field of the list: a program whose strings hold one is served, and the next main has what
// stands before it.
TEST_F(Chkpt, ColonInTheStringsIsServedAndCutOnReload) {
    EXPECT_EQ(init("p", "host:port"), 0);
    EXPECT_EQ(init("a:b", "x"), 1);
    EXPECT_EQ(registry.chkptOpen(5, 0, ROOT), 0);
    EXPECT_THAT(registry.records(), ElementsAre(ChkptRecord{0, -1, 12, 1, 0, "p", "host:port"},
                                                ChkptRecord{1, -1, 12, 1, 0, "a:b", "x"}, ChkptRecord{0, 5}));
    EXPECT_THAT(recordsOfNextMain(), ElementsAre(ChkptRecord{0, -1, 12, 1, 0, "p", "host"},
                                                 ChkptRecord{1, -1, 12, 1, 0, "a", "b"}, ChkptRecord{0, 5}));
}

TEST_F(Chkpt, OnlyTheSuccessorOfADeadProcessGetsItsSessions) {
    const std::string name = becomeProgram();
    ASSERT_EQ(init(name, "a", ::getpid()), 0);
    ASSERT_EQ(init(name, "abc", DEAD_PID), 1);
    ASSERT_EQ(openDyn(1), 128);

    EXPECT_EQ(init(name.substr(0, 5), "abc"), 2) << "a shorter name is another program";
    EXPECT_EQ(init(name, "a", 77), 3) << "the first process still runs";
    EXPECT_EQ(init(name, "ab", 78), 1);
    EXPECT_THAT(recordsOfNextMain(), testing::IsSupersetOf({ChkptRecord{0, -1, ::getpid(), 1, 0, name, "a"},
                                                            ChkptRecord{1, -1, 78, 1, 0, name, "abc"},
                                                            ChkptRecord{1, 128, 0, 7, 2}}));

    EXPECT_EQ(init(name.substr(0, 5), "abc"), -1);
    EXPECT_EQ(result, INVALID_COMMAND_NAME);

    ChkptRegistry ofDaemons({name});
    ASSERT_EQ(ofDaemons.readChkptListFile(), 0);
    int cd = -1;
    EXPECT_EQ(ofDaemons.chkptInit(name, "a", cd, rootProcess(79)), 0);
    EXPECT_EQ(cd, 0);
}

TEST_F(Chkpt, SuccessorWithTheProcessIdOfTheOldMainsClientGetsItsSessions) {
    const std::string name = becomeProgram();
    data.write(".failover/chkpt/chkpt.list", std::to_string(::getpid()) + ":4:-1:1:0:" + name + ":\n");
    ASSERT_EQ(registry.readChkptListFile(), 0);

    fs::remove(data / ".failover/tmp");
    EXPECT_EQ(init(name, "", ::getpid()), -1) << "an attempt that fails must not use the claim up";
    fs::create_directory(data / ".failover/tmp");
    EXPECT_EQ(init(name, "", ::getpid()), 4);
    EXPECT_EQ(init(name, "", ::getpid()), 0) << "now it is the same process that registers again";
}

TEST_F(Chkpt, ClientStaysBoundToTheIdsOfItsOwnerAlsoOnTheNextMain) {
    const std::string name = becomeProgram();
    const door_cred_t owner{2001, 2001, 2001, 2001, DEAD_PID}, other{2002, 2002, 2002, 2002, DEAD_PID};
    int cd = -1, sd = -1, again = -1;
    ASSERT_EQ(registry.chkptInit(name, "", cd, owner), 0);
    ASSERT_EQ(registry.chkptOpenDyn(7, 2, cd, sd, owner), 0);
    const std::string path = writeData(cd, sd);
    const auto expectBound = [&](ChkptRegistry& main) {
        ASSERT_EQ(main.readChkptListFile(), 0);
        EXPECT_EQ(main.chkptClose(sd, cd, other), INVALID_CHKPT_DESCRIPTOR_SID);
        EXPECT_EQ(main.chkptShutdown(cd, other), INVALID_CHKPT_DESCRIPTOR_SID);
        EXPECT_EQ(main.chkptInit(name, "", again, other), 0);
        EXPECT_NE(again, cd) << "another user's program is no successor";
        EXPECT_EQ(main.chkptInit(name, "", again, owner), 0);
        EXPECT_EQ(again, cd);
    };
    expectBound(registry);
    ChkptRegistry nextMain({});
    expectBound(nextMain);
    EXPECT_TRUE(fs::exists(path));

    // Owners that a user could have written count for nothing: the clients are then root's alone.
    ASSERT_EQ(::chown((data / ".failover/chkpt/chkpt.owners").c_str(), 2002, 2002), 0);
    ASSERT_EQ(registry.readChkptListFile(), 0);
    EXPECT_EQ(registry.chkptShutdown(cd, owner), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_EQ(registry.chkptShutdown(cd, ROOT), 0);
}

// A client keeps its descriptor after it shut down, and may well close or ask again: what is gone is gone for
// it as for root, while another user still cannot add to a descriptor that is nobody's.
TEST_F(Chkpt, WhatIsGoneIsNoRefusalButNobodyAddsToIt) {
    const door_cred_t owner{2001, 2001, 2001, 2001, DEAD_PID}, other{2002, 2002, 2002, 2002, DEAD_PID};
    int cd = -1, sd = -1;
    ASSERT_EQ(registry.chkptInit(becomeProgram(), "", cd, owner), 0);
    ASSERT_EQ(registry.chkptOpenDyn(7, 2, cd, sd, owner), 0);
    ASSERT_EQ(registry.chkptShutdown(cd, owner), 0);
    log.clear();

    std::string path;
    std::vector<int> sessions{-1};
    EXPECT_EQ(registry.chkptShutdown(cd, owner), 0);
    EXPECT_EQ(registry.chkptClose(sd, cd, owner), 0);
    EXPECT_EQ(registry.getFileName(sd, cd, path, owner), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_EQ(registry.handOutFileName(sd, cd, path, owner), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_EQ(registry.getDynamicSessions(cd, 7, 2, sessions, owner), 0);
    EXPECT_THAT(sessions, ElementsAre(-1));
    EXPECT_FALSE(log.has(INVALID_CHKPT_DESCRIPTOR_SID)) << "a session that is not there is no refusal";

    EXPECT_EQ(registry.chkptOpen(3, cd, other), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_EQ(registry.chkptOpenDyn(7, 2, cd, sd, other), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_THAT(registry.records(), IsEmpty());

    // The owner goes on with the descriptor it holds, here and on the next main, as root would.
    EXPECT_EQ(registry.chkptOpen(3, cd, owner), 0);
    EXPECT_EQ(registry.handOutFileName(3, cd, path, owner), 0);
    ChkptRegistry nextMain({});
    ASSERT_EQ(nextMain.readChkptListFile(), 0);
    EXPECT_EQ(nextMain.chkptOpen(4, cd, owner), 0);
    EXPECT_EQ(nextMain.chkptOpen(4, cd, other), INVALID_CHKPT_DESCRIPTOR_SID);
}

TEST_F(Chkpt, CommandNameIsNeitherPatternNorOption) {
    const std::string name = becomeProgram("-v[(+$");
    EXPECT_EQ(doesProcessExist(name, ::getpid()), 0);
    EXPECT_EQ(doesProcessExist(name + "-cut-off-by-the-kernel", ::getpid()), 0);
    EXPECT_EQ(doesProcessExist(name, DEAD_PID), PROCESS_GONE);
    for (const char* other : {".*", "--help", "x|.*", "$(true)"}) {
        EXPECT_EQ(doesProcessExist(other, ::getpid()), INVALID_COMMAND_NAME) << other;
    }
}

TEST_F(Chkpt, StartFileNamesTheDaemons) {
    EXPECT_THAT(parseWIXStartFile(data.write("start", "# no\n\ntork:1:x\n::plov:2\n:::\nunfinished")),
                ElementsAre("plov", "tork", "wix"));
    EXPECT_THAT(parseWIXStartFile(data / "missing"), IsEmpty());
}

TEST_F(Chkpt, ClosingFreesNumbersAndDeletesOnlyItsOwnFiles) {
    init("one");
    init("two");
    const std::string closed = writeData(0, openDyn(0));
    const std::string second = writeData(0, openDyn(0));
    const std::string third = writeData(0, openDyn(0));
    const std::string others = writeData(1, openDyn(1));

    EXPECT_EQ(registry.chkptClose(128, 0, ROOT), 0);
    EXPECT_EQ(registry.chkptClose(5000, -3, ROOT), 0);
    EXPECT_FALSE(fs::exists(closed));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(openDyn(0), 128);

    EXPECT_EQ(registry.chkptShutdown(0, ROOT), 0);
    EXPECT_FALSE(fs::exists(second) || fs::exists(third));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_EQ(test::contentOf(listPath), "12:1:-1:1:0:two:\n0:1:128:7:2::\n");
    EXPECT_EQ(init("three"), 0);
    EXPECT_EQ(openDyn(0), 128);
}

TEST_F(Chkpt, FailedListWriteIsReportedAndChangesNothing) {
    const std::string name = becomeProgram();
    init(name, "", DEAD_PID);
    registry.chkptOpen(5, 0, ROOT);
    const std::string kept = writeData(0, 5);
    const std::vector<ChkptRecord> before = registry.records();

    const auto expectAllToFail = [&] {
        EXPECT_EQ(init(name), -1);
        EXPECT_EQ(init("new"), -1);
        EXPECT_EQ(openDyn(0), -1);
        EXPECT_EQ(registry.chkptOpen(5, 0, ROOT), FILE_OPEN_FAILED);
        EXPECT_EQ(registry.chkptClose(5, 0, ROOT), FILE_OPEN_FAILED);
        EXPECT_EQ(registry.chkptShutdown(0, ROOT), FILE_OPEN_FAILED);
        EXPECT_EQ(registry.records(), before);
        EXPECT_TRUE(fs::exists(kept));
    };
    fs::remove(data / ".failover/tmp");
    expectAllToFail();
    EXPECT_EQ(recordsOfNextMain(), before);

    // The owners are as needed on the next main as the list is. What is in their way there is kept aside.
    fs::create_directory(data / ".failover/tmp");
    fs::remove(data / ".failover/chkpt/chkpt.owners");
    fs::create_directory(data / ".failover/chkpt/chkpt.owners");
    expectAllToFail();
    EXPECT_EQ(recordsOfNextMain(), before);
    EXPECT_THAT(movedAside(data / ".failover/local"), ElementsAre("chkpt.owners=?"));

    fs::remove(listPath);
    fs::create_directory(listPath);
    expectAllToFail();
    EXPECT_TRUE(log.hasText("Failed to rename the tmp file:"));
    EXPECT_FALSE(data.hasWorkFiles());

    fs::remove(listPath);
    EXPECT_EQ(init("new"), 1);
    EXPECT_EQ(openDyn(0), 128);
}

TEST_F(Chkpt, TablesEndAt1024) {
    std::string lines;
    for (int cd = 0; cd < 1023; ++cd) lines += "1:" + std::to_string(cd) + ":-1:1:0:p:\n";
    for (int sd = 128; sd < 1023; ++sd) lines += "0:0:" + std::to_string(sd) + ":1:0::\n";
    data.write(".failover/chkpt/chkpt.list", lines);
    ASSERT_EQ(registry.readChkptListFile(), 0);

    EXPECT_EQ(init("last"), 1023);
    EXPECT_EQ(init("over"), -1);
    EXPECT_EQ(result, CHKPT_DESCRIPTOR_EXCEEDED);
    EXPECT_EQ(openDyn(0), 1023);
    EXPECT_EQ(openDyn(0), -1);
    EXPECT_EQ(result, CHKPT_SESSION_ID_EXCEEDED);
}

TEST_F(Chkpt, ConcurrentClientsAndReloadsLoseNothing) {
    constexpr int CLIENTS = 6;
    std::vector<std::jthread> clients;
    clients.reserve(CLIENTS);
    for (int n = 0; n < CLIENTS; ++n) {
        clients.emplace_back([this, n] {
            int cd = -1, sd = -1;
            EXPECT_EQ(registry.chkptInit("client" + std::to_string(n), "", cd, ROOT), 0);
            for (int round = 0; round < 4; ++round) {
                EXPECT_EQ(registry.chkptOpenDyn(n, 0, cd, sd, ROOT), 0);
                EXPECT_EQ(registry.readChkptListFile(), 0);
            }
            EXPECT_EQ(registry.chkptClose(sd, cd, ROOT), 0);
        });
    }
    clients.clear();
    EXPECT_EQ(registry.records().size(), CLIENTS * 4);
    EXPECT_EQ(recordsOfNextMain(), registry.records());
}

// A client's sessions are its own as long as any of them is left, whether its own record is or not.
TEST_F(Chkpt, DescriptorWithSessionsLeftIsNoNewClients) {
    EXPECT_EQ(init("one"), 0);
    EXPECT_EQ(registry.chkptOpen(5, 0, ROOT), 0);
    const std::string first = writeData(0, 5);
    EXPECT_EQ(registry.chkptClose(ChkptRecord::NO_SESSION, 0, ROOT), 0);

    EXPECT_EQ(init("two"), 1);
    EXPECT_EQ(registry.chkptShutdown(1, ROOT), 0);
    EXPECT_EQ(registry.chkptOpen(5, 1, ROOT), 0) << "a client that keeps its descriptor after shutting down";
    const std::string second = writeData(1, 5);

    EXPECT_EQ(init("three"), 2);
    EXPECT_EQ(registry.chkptOpen(5, 2, ROOT), 0);
    EXPECT_EQ(recordsOfNextMain(), registry.records());
    EXPECT_EQ(test::contentOf(first), "data");
    EXPECT_EQ(test::contentOf(second), "data");
}

TEST_F(Chkpt, DataFileIsMadeForItsOwnerAndWhatIsInTheWayIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    int cd = -1;
    std::string path;
    ASSERT_EQ(registry.chkptInit(becomeProgram(), "", cd, OWNER), 0);
    ASSERT_EQ(registry.chkptOpen(5, cd, OWNER), 0);
    ASSERT_EQ(registry.handOutFileName(5, cd, path, OWNER), 0);
    struct stat made = statusOf(path);
    EXPECT_EQ(made.st_uid, 2001);
    EXPECT_EQ(made.st_gid, 2001);
    EXPECT_EQ(made.st_mode, S_IFREG | chkptshare::UNWRITTEN_FILE_MODE);
    EXPECT_EQ(made.st_size, 0);

    // The owner's own file is handed out as it is.
    data.write(".failover/chkpt/" + fs::path(path).filename().string(), "written");
    ASSERT_EQ(::chown(path.c_str(), 2001, 2001), 0);
    ASSERT_EQ(registry.handOutFileName(5, cd, path, OWNER), 0);
    EXPECT_EQ(test::contentOf(path), "written");

    // What another user or a link left under the name, in a directory of an earlier version, is kept aside.
    const std::string outside = data.write("outside", "outside");
    for (const auto& plant :
         std::vector<std::function<void()>>{[&] { ASSERT_EQ(::chown(path.c_str(), 2002, 2002), 0); },
                                            [&] { fs::remove(path), fs::create_symlink(outside, path); },
                                            [&] { fs::remove(path), fs::create_hard_link(outside, path); }}) {
        data.write(".failover/chkpt/" + fs::path(path).filename().string(), "written");
        ASSERT_EQ(::chown(path.c_str(), 2001, 2001), 0);
        plant();
        ASSERT_EQ(registry.handOutFileName(5, cd, path, OWNER), 0);
        made = statusOf(path);
        EXPECT_EQ(made.st_uid, 2001);
        EXPECT_EQ(made.st_size, 0);
    }
    EXPECT_EQ(test::contentOf(outside), "outside");
    const std::string name = fs::path(path).filename();
    EXPECT_THAT(movedAside(data / ".failover/local"),
                ElementsAre(name + "=?", name + "=outside", name + "=written"));
    EXPECT_EQ(log.count(0), 3);

    // Closing deletes the owner's file, but not another's.
    ASSERT_EQ(::chown(path.c_str(), 2002, 2002), 0);
    EXPECT_EQ(registry.chkptClose(5, cd, OWNER), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(movedAside(data / ".failover/local").size(), 4);
}

// Whatever else is found at the names of the daemon's own files counts as absent, and is kept aside.
TEST_F(Chkpt, OwnFilesAreReadOnlyWhenTheyAreTheDaemonsAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string line = "1:0:-1:1:0:planted:\n";
    const std::vector<std::function<void()>> plants{
        [&] { ASSERT_EQ(::chown(listPath.c_str(), 2002, 2002), 0); },
        [&] { fs::permissions(listPath, fs::perms{0666}); },
        [&] { fs::create_hard_link(listPath, data / "linked"); },
        [&] { fs::remove(listPath), fs::create_symlink(data / "linked", listPath); },
    };
    for (const auto& plant : plants) {
        data.write(".failover/chkpt/chkpt.list", line);
        fs::permissions(listPath, fs::perms{0644});
        plant();
        EXPECT_EQ(registry.readChkptListFile(), FILE_OPEN_FAILED);
        EXPECT_THAT(registry.records(), IsEmpty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(listPath)));
        fs::remove(data / "linked");
    }
    EXPECT_EQ(movedAside(data / ".failover/local").size(), plants.size());
    EXPECT_TRUE(log.hasText("was in the way of the daemon's own file"));

    data.write(".failover/chkpt/chkpt.list", line);
    EXPECT_EQ(registry.readChkptListFile(), 0);
    EXPECT_EQ(registry.records().size(), 1);
}

// The previous version kept no owners: its clients are those of their data files, where they agree.
TEST_F(Chkpt, ClientOfAnEarlierVersionTakesTheOwnerOfItsDataFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string name = becomeProgram();
    const std::string dead = std::to_string(DEAD_PID);
    data.write(".failover/chkpt/chkpt.list", dead + ":0:-1:1:0:" + name + ":\n0:0:5:1:0::\n" + dead +
                                                 ":1:-1:1:0:mixed:\n0:1:5:1:0::\n0:1:6:1:0::\n");
    const std::pair<std::string, uid_t> files[] = {{"0.5.1.0", 2001}, {"1.5.1.0", 2001}, {"1.6.1.0", 2002}};
    for (const auto& [file, uid] : files) {
        const std::string path = data.write(".failover/chkpt/" + file, "state of " + std::to_string(uid));
        ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
    }
    ASSERT_EQ(registry.readChkptListFile(), 0);

    int cd = -1;
    std::string path;
    EXPECT_EQ(registry.chkptInit(name, "", cd, ROOT), 0);
    EXPECT_EQ(cd, 2) << "root is no successor of the owner's client";
    EXPECT_EQ(registry.chkptInit(name, "", cd, OTHER), 0);
    EXPECT_EQ(cd, 3);
    EXPECT_EQ(registry.chkptInit(name, "", cd, OWNER), 0);
    EXPECT_EQ(cd, 0);
    EXPECT_EQ(registry.handOutFileName(5, 0, path, OWNER), 0);
    EXPECT_EQ(test::contentOf(path), "state of 2001");

    // Files of two users: the client stays root's alone, and what is not root's is kept aside.
    EXPECT_EQ(registry.handOutFileName(5, 1, path, OWNER), INVALID_CHKPT_DESCRIPTOR_SID);
    EXPECT_EQ(registry.handOutFileName(6, 1, path, ROOT), 0);
    EXPECT_EQ(statusOf(path).st_size, 0);
    EXPECT_THAT(movedAside(data / ".failover/local"), ElementsAre("1.6.1.0=state of 2002"));
}

}  // namespace
