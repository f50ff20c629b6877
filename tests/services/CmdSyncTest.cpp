/*
 * Drives a command table through insert, save, remove and reload, and checks that its list file
 * follows. A line there reads uid:gid:command:param:value:descriptor, the value being what
 * saveCmdSync stored. A second table that reads the same file shows whether disk and memory agree.
 * Refused or failed changes must leave both as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "DataDir.h"
#include "services/cmdsync/CmdSyncTable.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using qel::CmdSyncEntry;
using testing::ElementsAre;

class CmdSync : public testing::Test {
protected:
    int add(const std::string& command, const std::string& param = "") {
        int descriptor = -1;
        result = table.insertCS({.command = command, .param = param, .uid = 1001, .gid = 10}, descriptor);
        return descriptor;
    }

    static std::vector<CmdSyncEntry> entriesInFile() {
        CmdSyncTable reloaded;
        EXPECT_EQ(reloaded.readConfFile(), 0);
        return reloaded.entries();
    }

    // Must stay first: its constructor sets QEL_DATA, and listPath is built from it.
    test::DataDir data;
    test::LogCapture log;
    const std::string listPath = data / ".failover/local/cmdsync.local";
    CmdSyncTable table;
    // Atomic because the concurrent test calls add from six threads at once.
    std::atomic<int> result = 0;
};

// The mask is cleared so that 0644 has to come from the table's code; a umask of 022 would also
// turn 0666 into 0644.
TEST_F(CmdSync, FileFollowsEveryChange) {
    ::umask(0);
    EXPECT_EQ(add("/bin/a", "-x y"), 0);
    EXPECT_EQ(add("/bin/b"), 1);
    EXPECT_EQ(add("/bin/c"), 2);
    EXPECT_EQ(table.saveCmdSync(0, 5), 0);
    EXPECT_EQ(table.removeCS(1), 0);
    EXPECT_EQ(test::contentOf(listPath), "1001:10:/bin/a:-x y:5:0\n1001:10:/bin/c::0:2\n");
    EXPECT_EQ(fs::status(listPath).permissions(), fs::perms(0644));

    EXPECT_EQ(table.removeCS(1), 2);
    EXPECT_EQ(table.saveCmdSync(-1, 5), 2);
    EXPECT_EQ(log.count(CMDSYNC_CHKPT_DESCRIPTOR_NOT_FOUND), 2);
    EXPECT_EQ(add("/bin/d"), 1);
    EXPECT_EQ(entriesInFile(), table.entries());
}

TEST_F(CmdSync, EntryThatTheClientMayNotChangeIsAsIfItWereNotThere) {
    EXPECT_EQ(add("/bin/a"), 0);
    const std::string before = test::contentOf(listPath);
    const auto nobody = [](const CmdSyncEntry&) { return false; };
    EXPECT_EQ(table.saveCmdSync(0, 77, nobody), CmdSyncTable::UNKNOWN_DESCRIPTOR);
    EXPECT_EQ(table.removeCS(0, nobody), CmdSyncTable::UNKNOWN_DESCRIPTOR);
    EXPECT_EQ(log.count(CMDSYNC_CHKPT_DESCRIPTOR_NOT_FOUND), 2);
    EXPECT_EQ(test::contentOf(listPath), before);
    EXPECT_EQ(add("/bin/b"), 1) << "the descriptor is still taken";
}

TEST_F(CmdSync, WhatTheFileCannotHoldIsRefused) {
    // A line may have 1023 characters without its newline. The other fields take 14 here, which
    // leaves 1009 for the parameter.
    const std::size_t longest = 1023 - std::string("1001:10:c::0:0").size();
    // Written unchecked, the first parameter would end its line early and add a second,
    // 0:0:/bin/forged::0:0, an entry of uid 0.
    const std::pair<std::string, std::string> commands[] = {{"c", "p:0:0\n0:0:/bin/forged:"},
                                                            {"c", "a\nb"},
                                                            {"c", "a:1"},
                                                            {"a:b", ""},
                                                            {"two words", ""},
                                                            {"dir/", ""},
                                                            {"", "p"},
                                                            {"c", std::string(longest + 1, 'x')}};
    for (const auto& [command, param] : commands) {
        EXPECT_EQ(add(command, param), -1) << command << " " << param;
        EXPECT_EQ(result, INVALID_STRING_FORMAT_FOUND);
    }
    EXPECT_FALSE(fs::exists(listPath));

    EXPECT_EQ(add("c", std::string(longest, 'x')), 0);
    EXPECT_EQ(table.saveCmdSync(0, 10), INVALID_STRING_FORMAT_FOUND) << "one more digit is too many";
    EXPECT_EQ(entriesInFile(), table.entries());
}

TEST_F(CmdSync, FailedWriteIsReportedAndChangesNothing) {
    add("/bin/a");
    const std::vector<CmdSyncEntry> before = table.entries();
    fs::remove(listPath);
    // A directory in the list's place makes replacing the file fail, even for root.
    fs::create_directory(listPath);

    EXPECT_EQ(add("/bin/b"), -1);
    EXPECT_EQ(table.saveCmdSync(0, 5), FILE_OPEN_FAILED);
    EXPECT_EQ(table.removeCS(0), FILE_OPEN_FAILED);
    EXPECT_EQ(table.entries(), before);
    EXPECT_TRUE(log.hasText("Failed to copy the tmp file:"));
    EXPECT_FALSE(data.hasWorkFiles());

    fs::remove(listPath);
    // Still 1: the failed insert used up no descriptor, and the failed removal left 0 taken.
    EXPECT_EQ(add("/bin/b"), 1);
}

TEST_F(CmdSync, ReloadKeepsTheLastLineOfADescriptorAndSkipsInvalidOnes) {
    add("/bin/forgotten");
    // This has 1023 characters but only four fields; written back with all six it would pass the
    // limit.
    const std::string fitsOnlyWhileShort = "1:2:" + std::string(1017, 'x') + ":5\n";
    data.write(".failover/local/cmdsync.local",
               "# comment\n1:2:first::0:1\nnonsense\n1:2:c::0:1024\n1:2:c::0:-1\n3:4:second:p:9:1\n" +
                   fitsOnlyWhileShort);
    EXPECT_EQ(table.readConfFile(), 0);
    EXPECT_THAT(table.entries(), ElementsAre(CmdSyncEntry{"second", "p", 1, 9, 3, 4}));
    // Counted are "nonsense", the descriptors 1024 and -1, and the long line, but not the comment
    // or the repeated descriptor 1.
    EXPECT_EQ(log.count(INVALID_STRING_FORMAT_FOUND), 4);
    // Not 0, although the reload left only descriptor 1 in use.
    EXPECT_EQ(add("/bin/new"), 2);

    fs::remove(listPath);
    EXPECT_EQ(table.readConfFile(), FILE_OPEN_FAILED);
    EXPECT_EQ(table.entries().size(), 2);
}

TEST_F(CmdSync, ConcurrentClientsShareTheLastDescriptorsAndNoMore) {
    std::string lines;
    for (int n = 0; n < 1020; ++n) lines += "1:2:c::0:" + std::to_string(n) + "\n";
    data.write(".failover/local/cmdsync.local", lines);
    ASSERT_EQ(table.readConfFile(), 0);

    std::array<int, 6> descriptors{};
    {
        // The end of the block destroys the vector, which joins the threads, so the descriptors
        // are complete when checked.
        std::vector<std::jthread> clients;
        clients.reserve(descriptors.size());
        for (int& descriptor : descriptors) clients.emplace_back([&] { descriptor = add("/bin/a"); });
    }
    // Descriptors end at 1023, so 1020 loaded entries leave four for six clients, in whatever
    // order they arrive.
    EXPECT_THAT(descriptors, testing::UnorderedElementsAre(1020, 1021, 1022, 1023, -1, -1));
    EXPECT_EQ(log.count(OUT_OF_CMDSYNC_DESCRIPTORS), 2);
    EXPECT_EQ(entriesInFile(), table.entries());
}

}  // namespace
