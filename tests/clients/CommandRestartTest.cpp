/*
 * Tests how commands saved in a restart file are parsed and then run at a takeover. A line holds
 * uid, gid, command, parameters, interim id and descriptor, separated by colons.
 * cmdRestartThreadFunc goes through the file, runs the commands as their users if these are valid,
 * and removes the file; kestRestartCmdSync starts the same work and returns while it is still
 * going on. The fixture replaces the commands by a script that records who ran it and with what,
 * so the record shows which lines were carried out.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <libKEST/kestUtils.h>

#include "WireContract.h"
#include "support/Eventually.h"
#include "support/PrivateSystem.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

TEST(EntryLine, IsReadFieldByField) {
    const LogCapture log;
    // With five fields the last is the descriptor and the interim id is 0; with six or more, the
    // fifth and sixth are used and the rest is ignored. Blanks vanish from numbers and from the
    // command, so "1 0" is 10, but stay in the parameters. A slash at the end of the command is
    // dropped. Numbers follow the C prefixes: 0x10 is 16 and 010 is 8.
    const std::pair<const char*, const char*> cases[] = {
        {"1001:10:/opt/x/bin/cmd:-a b:5:3\n", "1001 10 /opt/x/bin/cmd [-a b] 5 3"},
        {"1001:10:cmd:::3", "1001 10 cmd [] 0 3"},
        {" 1001 :1 0: /opt/x y/: p :\t5: 3 ", "1001 10 /opt/xy [ p ] 5 3"},
        {"0x10:010:c:p:-1:0", "16 8 c [p] -1 0"},
        {"1:2:c:p:3", "1 2 c [p] 0 3"},
        {"1:2:c:p:3:4:more", "1 2 c [p] 3 4"},
    };
    for (const auto& [line, fields] : cases) {
        cmdsyncshare::CmdSync_t entry;
        EXPECT_EQ(kestParseCmdSyncEntry(line, &entry), 0) << line;
        Seen seen;
        seen(entry.uid, entry.gid, taken(entry.command), "[" + taken(entry.param) + "]", entry.interimId,
             entry.descriptor);
        EXPECT_EQ(seen.text(), fields);
    }
}

// The last line fails because a leading 0 means octal, in which 9 is no digit.
TEST(EntryLine, IsRefusedWhenAFieldIsMissingOrNoNumber) {
    const LogCapture log;
    // A blank uid, and one that is 0 in its low 32 bits, must not come out as root.
    for (const char* line :
         {"", "text", ":2:c:p:1:2", " :2:c:p:1:2", "4294967296:2:c:p:1:2", "1x:2:c:p:1:2", "1::c:p:1:2",
          "1:2::p:1:2", "1:2: :p:1:2", "1:2:c", "1:2:c:p", "1:2:c:p:x:2", "1:2:c:p:1:", "1:2:c:p:1:09"}) {
        cmdsyncshare::CmdSync_t entry;
        EXPECT_EQ(kestParseCmdSyncEntry(line, &entry), -1) << line;
        taken(entry.command);
        taken(entry.param);
    }
}

TEST(EntryLine, ALineWithoutSeparatorsIsRefusedBeforeAnyFieldIsRead) {
    const LogCapture log;
    // The first line has no colon, the second has none before its newline, and the third starts
    // with one. In none of them may 1001 be taken as the uid.
    for (const char* line : {"1001", "1001\n2:3:c:p:1:2", ":1001:2:c:p:1:2"}) {
        cmdsyncshare::CmdSync_t entry;
        EXPECT_EQ(kestParseCmdSyncEntry(line, &entry), -1) << line;
        EXPECT_EQ(entry.uid, 0) << line;
        EXPECT_FALSE(log.hasText("uId:")) << line;
    }
}

TEST(EntryLine, TellsAnEmptyFieldFromAFullOneAndFromTheEnd) {
    const char* line = "a::b:c";
    char* next = nullptr;
    EXPECT_EQ(kestIsItemEmpty(line, &next), 0);
    EXPECT_EQ(kestIsItemEmpty(line + 1, &next), 1);
    // The position handed back serves as the start of the next call. From offset 1 the empty field
    // is found, from there "b", which ends at the colon at offset 4. No colon follows "c", so the
    // last call gives -1 and a null pointer.
    EXPECT_EQ(kestIsItemEmpty(next, &next), 0);
    EXPECT_EQ(next, line + 4);
    EXPECT_EQ(kestIsItemEmpty(next, &next), -1);
    EXPECT_EQ(next, nullptr);
}

// The namespace comes first, before the door starts its threads.
class CommandRestart : PrivateSystem, public ProxyTest {
protected:
    CommandRestart() {
        QEL_DATA = dir.path().c_str();
        // The commands run as the users of their lines, so the directory and the record must be
        // open to all of them.
        fs::permissions(dir.path(), fs::perms::all);
        // Each run appends one line with its uid, gid and arguments.
        installScript("note", "echo $(id -u) $(id -g) \"$@\" >>" + ran);
        fs::permissions(dir.write("ran", ""), fs::perms::all);
        answer(wire(1, "listed", 0));
        becomeDaemon();
    }

    void receive(const std::string& lines) {
        fs::permissions(dir.write(".failover/kest/cmdsync.restart", lines), fs::perms{0644});
    }

    bool removed() const { return !fs::exists(dir / ".failover/kest/cmdsync.restart"); }

    const std::string ran = dir / "ran";
};

TEST_F(CommandRestart, RunsEachLineOnceAsItsUserAndGoesOnAfterBadOnes) {
    // The first line runs, with its interim id passed as -M 5 ahead of the parameters. "nonsense"
    // is logged as a bad format, user 4005 is not on the list, and /bin/false runs but fails. User
    // 4002 still gets a turn, without -M as the id is blank. The last line has no newline and is
    // not run.
    receive(
        "# comment\n\n"
        "4004:4100:/bin/note:-a  b:5:0\n"
        "nonsense\n"
        "4005:4005:/bin/note:stranger::1\n"
        "0:0:/bin/false:::2\n"
        "4002:4002:/bin/note:::3\n"
        "0:0:/bin/note:unfinished::4");
    cmdRestartThreadFunc(nullptr);
    // The file is gone by now, so this call runs nothing and does not even ask for the valid
    // users, as the single request below shows.
    cmdRestartThreadFunc(nullptr);

    EXPECT_EQ(contentOf(ran), "4004 4100 -M 5 -a b\n4002 4002\n");
    EXPECT_TRUE(removed());
    EXPECT_THAT(door.takeRequests(), ElementsAre(wire(3, 5)));
    EXPECT_THAT(log.numbers(), ElementsAre(INVALID_STRING_FORMAT_FOUND, KEST_INVALID_EXEC_USERNAME,
                                           KEST_CMDSYNC_RESTART_CMD_ERROR, KEST_CMDSYNC_RESTART_CMD_ERROR));
}

TEST_F(CommandRestart, RunsNothingWithoutTheValidUsersOrPastALineThatIsTooLong) {
    // Reading ends at the long first line, so the good line behind it must not run either.
    receive("0:0:/bin/note:" + std::string(1100, 'x') + "::0\n0:0:/bin/note:::1\n");
    cmdRestartThreadFunc(nullptr);
    EXPECT_TRUE(removed());

    receive("0:0:/bin/note:::0\n");
    // The service refuses to list the valid users. Without them nothing runs, yet the file is
    // removed.
    answer(wire(10));
    cmdRestartThreadFunc(nullptr);
    EXPECT_TRUE(removed());

    EXPECT_THAT(contentOf(ran), IsEmpty());
    EXPECT_THAT(log.numbers(), ElementsAre(KEST_ACCESS_CONFIG_FILE, KEST_CMDSYNC_RESTART_FAILED));
}

TEST_F(CommandRestart, TheTakeoverGoesOnOnlyOnceTheValidUsersAreKnown) {
    const std::string gate = dir / "gate";
    // Opening a pipe for reading blocks until somebody opens it for writing. The first command
    // therefore holds up the run while the test looks at its state.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    receive("0:0:/bin/cat:" + gate + "::0\n4004:4004:/bin/note:::1\n");
    door.replyWith({wire(2), wire(0, 1, "listed", 0)});  // The answer comes only with a retry.

    EXPECT_EQ(kestRestartCmdSync(), 0);
    // A further request for the users would now be refused, so the second command can run only
    // with the list fetched before kestRestartCmdSync returned.
    answer(wire(10));  // Failover is deactivated.

    ASSERT_FALSE(removed());
    ASSERT_EQ(door.takeRequests().size(), 2);
    // This gives cat its end of file and lets the run go on to the second line.
    std::ofstream(gate).close();
    ASSERT_TRUE(eventually([&] { return removed(); }));
    EXPECT_EQ(contentOf(ran), "4004 4004\n");
}

}  // namespace
}  // namespace test
