// Checkpoints, synchronised commands and the HA-SRAM, as their clients see them across role changes.

#include <sys/stat.h>
#include <utime.h>

#include <regex>

#include <libQELMsg/Messages.h>
#include <platform/base/Status.h>

#include "scenarios/fixture/Scenario.h"

namespace test {
namespace {

using namespace std::string_literals;
using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;

const std::string SYSTEM_LIST = "/etc/opt/BRAMQEL/QEL1.1/config/kest_sys_datasync.cf";
const std::string STATE_DIR = "/var/opt/BRAMQEL/data/.failover";
const std::string CHKPT_DIR = STATE_DIR + "/chkpt";
const std::string RESTART_FILE = STATE_DIR + "/kest/cmdsync.restart";

// In the tests below, the first small record written lies at offset 2048 of the RAM and the record
// of LARGE_KEY at 3072.
const std::string MINI_KEY = "0x5F5F5F00";
const std::string LARGE_KEY = "0x5F5F5F05";

// Runs the probe with the words of `line`, and gives its report.
std::string ask(const Controller& sc, const std::string& line, const std::string& user = "root") {
    // The exit status is dropped, so that a refusal can be compared by its words; does() is there
    // for the exit status.
    return sc.shell("exec probe " + line, {.user = user}).out;
}

testing::AssertionResult does(const Controller& sc, const std::string& line,
                              const std::string& user = "root") {
    const Outcome outcome = sc.shell("exec probe " + line, {.user = user});
    return outcome.ok() ? testing::AssertionSuccess() : testing::AssertionFailure() << outcome;
}

// The request is sent anew in each round, so a line that writes may be carried out several times
// before the wanted answer comes.
testing::AssertionResult comesToAnswer(const Controller& sc, const std::string& line,
                                       const std::string& part) {
    return waitUntil(sc.name() + " answers " + line + " with " + part,
                     [&] { return ask(sc, line).find(part) != std::string::npos; });
}

std::string refusedWith(int message) { return "status=8 message=" + std::to_string(message); }

class ReplicatedData : public Scenario {
protected:
    // Reads the board's content from the chassis and not through a controller's daemon, so it
    // shows what is really stored, whichever controller is MAIN.
    std::string ram(int csb, std::size_t offset, std::size_t size) const {
        return chassis().state().csbs.at(csb).read(offset, size);
    }

    // The first 8 bytes are each board's own signature and differ by design, VALD_SC0 against
    // VALD_SC1. The comparison therefore begins at offset 8 and runs to the end of the RAM.
    testing::AssertionResult ramsComeIntoStep() const {
        return waitUntil("both RAMs are signed and hold the same", [&] {
            return ram(0, 0, 8) == "VALD_SC0" && ram(1, 0, 8) == "VALD_SC1" &&
                   ram(0, 8, qel::SRAM_SIZE - 8) == ram(1, 8, qel::SRAM_SIZE - 8);
        });
    }
};

// Session 128 is the dynamic one opened with key 7 and priority 2, session 5 the static one.
// Closing 5 must remove its file on the other controller too, while the last of many writes to 128
// must outlive two changes of role.
TEST_F(ReplicatedData, LastCheckpointIsReadAfterFailoverAndAfterFailingBack) {
    // Gives one probe line with 200 writes to the same session: for 1200 they run from state-1001
    // to state-1200. Only the last may be read back later, so a write lost or overtaken on its way
    // to the spare would show.
    const auto writeUpTo = [](int last) {
        std::string line = "chkpt-init probe";
        for (int n = last - 199; n <= last; ++n) line += " -- chkpt-write 128 state-" + std::to_string(n);
        return line;
    };
    ASSERT_TRUE(up());
    ASSERT_TRUE(does(sc0,
                     "chkpt-init probe -- chkpt-open-dyn 7 2 -- chkpt-open-static 5 -- chkpt-write 5 brief",
                     ADMIN_USER));
    ASSERT_TRUE(sc1.waitForFile(CHKPT_DIR + "/0.5.1.0", "brief"));
    ASSERT_TRUE(does(sc0, writeUpTo(1200) + " -- chkpt-close 5", ADMIN_USER));

    // A pipe in place of a list that is read first holds the takeover up before it reads the checkpoints.
    const std::string holdUp = "mv " + SYSTEM_LIST + " /tmp/list && mkfifo " + SYSTEM_LIST;
    // Copying into the pipe hands the blocked reader the whole list, and the move then puts a
    // regular file back in the pipe's place. Without a reader the copy would block, which the
    // timeout ends after 60 s.
    const std::string letGo = "timeout 60 cp /tmp/list " + SYSTEM_LIST + " && mv /tmp/list " + SYSTEM_LIST;
    ASSERT_TRUE(sc1.shell(holdUp).ok());
    // failOver() does not return while the takeover is held up, so it runs on a thread of its own
    // and leaves this one free to question sc1.
    auto failover = std::async(std::launch::async, [&] { return failOver(); });
    // Up to the line that lets the takeover go, failures are EXPECT and not ASSERT. Returning
    // early would run the future's destructor, which waits for a failover that is still blocked on
    // the pipe.
    EXPECT_TRUE(comesToAnswer(sc1, "chkpt-items", "status=0"));
    EXPECT_THAT(ask(sc1, "chkpt-init probe -- chkpt-sessions 7 2 -- chkpt-read last", ADMIN_USER),
                AllOf(HasSubstr("count=1\nsession sd=128\n"), HasSubstr("data=state-1200\n")));
    EXPECT_TRUE(sc1.shell(letGo).ok());
    ASSERT_TRUE(failover.get());
    // The client has one record, with sd=-1, and its open session another. Session 5 was closed
    // before the failover, so the count is 2 and not 3.
    EXPECT_EQ(ask(sc1, "chkpt-list"),
              "chkpt-list status=0 message=0 count=2\n"
              "record cd=0 sd=-1 key=1 priority=0 cmd=probe args=\n"
              "record cd=0 sd=128 key=7 priority=2 cmd= args=\n");
    EXPECT_FALSE(sc1.exists(CHKPT_DIR + "/0.5.1.0"));

    ASSERT_TRUE(reactivate());
    // The session is written without being opened again: descriptor 128 came over with the
    // failover and is still valid on the new MAIN.
    ASSERT_TRUE(does(sc1, writeUpTo(2200), ADMIN_USER));
    ASSERT_TRUE(failOver());
    EXPECT_THAT(ask(sc0, "chkpt-init probe -- chkpt-read 128", ADMIN_USER), HasSubstr("data=state-2200\n"));
}

TEST_F(ReplicatedData, CheckpointRequestsAreServedWhileAClientsProcessIsLookedFor) {
    ASSERT_TRUE(up());
    // A process finder that waits to be let go.
    ASSERT_TRUE(sc0.shell("cp -p /usr/bin/pgrep /usr/bin/pgrep.real").ok());
    sc0.write("/usr/bin/pgrep",
              "#!/bin/sh\ntouch /tmp/finding\nwhile [ ! -e /tmp/found ]; do sleep 0.1; done\n"
              "exec /usr/bin/pgrep.real \"$@\"\n");
    sc0.onDisk([] { ::chmod("/usr/bin/pgrep", 0755); });
    ASSERT_TRUE(does(sc0, "chkpt-init probe"));

    // A second client of that name has the daemon look for the first one's process.
    auto second = sc0.start({"probe", "chkpt-init", "probe"});
    // Without this wait the next request could be served before the search has begun, and would
    // prove nothing.
    ASSERT_TRUE(waitUntil("the process finder to run", [&] { return sc0.exists("/tmp/finding"); }));
    // The timeout turns a daemon that is stuck in the search into a failed comparison instead of a
    // hanging test. The count is still 1, because the second client is not registered until its
    // search ends.
    EXPECT_EQ(sc0.shell("exec timeout 10 probe chkpt-items").out, "chkpt-items status=0 message=0 count=1\n");
    // Must come before second.get(), which waits for a client that this file lets go.
    sc0.write("/tmp/found", "");
    EXPECT_THAT(second.get().out, HasSubstr("chkpt-init status=0"));
}

TEST_F(ReplicatedData, CommandRunsOnceAsItsUserAfterFailoverAndAfterPowerLoss) {
    const std::string runs = "/home/appuser/runs";
    for (const Controller* sc : {&sc0, &sc1}) {
        // Each run appends a line with its user, group and arguments, so a command that ran twice
        // would leave two lines, and one run as the wrong user would name it.
        sc->write("/opt/job", "#!/bin/sh\necho \"$(id -un):$(id -gn) $*\" >>" + runs + "\n");
        sc->onDisk([] { ::chmod("/opt/job", 0755); });
    }
    const auto restartEnds = [](const Controller& sc) {
        return waitUntil("the restart file is gone", [&] { return !sc.exists(RESTART_FILE); });
    };
    ASSERT_TRUE(up());

    // This user holds no platform role, so the restart needs the list of valid users.
    ASSERT_TRUE(does(sc0,
                     "cmd-init /opt/job cancelled -- cmd-init /opt/job 'a b' 2002 2002 -- cmd-save last 7 -- "
                     "cmd-cancel 0"));
    // The first command had descriptor 0 and is cancelled; the second keeps descriptor 1, with the
    // interim value 7 that was saved for it.
    EXPECT_EQ(
        ask(sc0, "cmd-show"),
        "cmd-show status=0 message=0 count=1\nentry descriptor=1 interim=7 command=/opt/job param=a b\n");
    ASSERT_TRUE(failOver());
    ASSERT_TRUE(restartEnds(sc1));
    // The restarted command gets its interim value behind -M, ahead of its own parameters, and
    // runs as user and group 2002, which is appuser.
    EXPECT_EQ(sc1.read(runs), "appuser:appuser -M 7 a b\n");

    ASSERT_TRUE(reactivate());
    // The order is the reverse of the first half: now the surviving command has descriptor 0, and
    // the later one is cancelled.
    ASSERT_TRUE(
        does(sc1, "cmd-init /opt/job second 2002 2002 -- cmd-init /opt/job cancelled -- cmd-cancel last"));
    ASSERT_TRUE(does(sc1, "cmd-save 0 9"));
    // The fields are user, group, command, parameters, interim value and descriptor. The power may
    // be cut only once this line has reached sc0, which has nothing else to restart the command
    // from.
    ASSERT_TRUE(sc0.waitForFile(RESTART_FILE, "2002:2002:/opt/job:second:9:0\n"));
    sc1.breakPart("power");
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    ASSERT_TRUE(restartEnds(sc0));
    EXPECT_EQ(sc0.read(runs), "appuser:appuser -M 9 second\n");
    // The old line alone shows that sc1 did not run the second command, nor the first one again.
    EXPECT_EQ(sc1.read(runs), "appuser:appuser -M 7 a b\n");
}

TEST_F(ReplicatedData, CommandRegisteredOnAMainWhoseDiskIsFullIsCarriedOver) {
#if defined(__SANITIZE_THREAD__)
    // There the daemon cannot make even the list's file in the pages that the user gives back, though df
    // counts them free and no inode is short: the case shows nothing under this sanitizer.
    GTEST_SKIP() << "the daemon finds no room for the list under the thread sanitizer";
#endif
    ASSERT_TRUE(up());
    // A user fills the disk and gives back a few pages: room for the list, not for sending it.
    const Outcome filled = sc0.shell("dd if=/dev/zero of=/tmp/filler bs=64K", {.user = "visitor"});
    // The dd is meant to fail: its error is the proof that the disk is really full before some of
    // it is given back.
    ASSERT_THAT(filled.err, HasSubstr("No space"));
    ASSERT_TRUE(sc0.shell("truncate -s -12K /tmp/filler", {.user = "visitor"}).ok());
    ASSERT_TRUE(does(sc0, "cmd-init /usr/bin/touch /command-ran"));

    // The test asks for no failover here. The filler stays in place, and the role has to move by
    // itself.
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_TRUE(waitUntil("the command has run", [&] { return sc1.exists("/command-ran"); }));
    EXPECT_EQ(sc0.timesLogged("did not arrive"), 0);
}

// Both controllers get the same files, so space that the MAIN sets aside for itself would show as
// less free disk there than on the spare.
TEST_F(ReplicatedData, RoomKeptForTheLastPushLeavesTheMainAsRoomyAsItsSpare) {
    constexpr long THRESHOLD = 20480;
    configure("AVAIL_DISK_SPACE_THRESHOLD", std::to_string(THRESHOLD));
    configure("AVAIL_DISK_SPACE_TEST_INTERVAL", "2");
    ASSERT_TRUE(up());

    // The same files on both, which leave a little more than the threshold free on the spare.
    const long spareFree = std::stol(sc1.shell("df -k --output=avail / | tail -1").out);
    // The sizes are in KB. With 100000 free, for example, 100000 - 20480 - 4096 = 75424 are
    // written and 24576 stay free, 4096 above the threshold.
    const std::string fill =
        "dd if=/dev/zero of=/filler bs=1K status=none count=" + std::to_string(spareFree - THRESHOLD - 4096);
    ASSERT_TRUE(sc1.shell(fill).ok());
    ASSERT_TRUE(sc0.shell(fill).ok());

    // Takes the first figure in the row, which is that of sc0, and gives -1 when status shows no
    // number there.
    const auto mainsFreeDisk = [&] {
        std::smatch found;
        const std::string status = command({"status"}).out;
        return std::regex_search(status, found, std::regex("free disk +([0-9]+) KB")) ? std::stol(found[1])
                                                                                      : -1;
    };
    // The figure in status comes from the daemon's last measurement. One below half of the earlier
    // free space was taken after the fill.
    ASSERT_TRUE(waitUntil("the main has measured its disk", [&] { return mainsFreeDisk() < spareFree / 2; }));
    EXPECT_GE(mainsFreeDisk(), THRESHOLD);
    const auto& beats = chassis().controller(0).heartbeatsReceived;
    // `wanted` is worked out once, when the lambda is made, while `beats` refers to the counter
    // that goes on rising. A heartbeat counts as one second, so several disk tests fall into this
    // time.
    ASSERT_TRUE(waitUntil("20 s have gone by", [&, wanted = beats + 20] { return beats >= wanted; }));
    EXPECT_EQ(sc0.timesLogged("The available disk space test FAILED"), 0);
    EXPECT_EQ(sc0.role(), "MAIN");
}

TEST_F(ReplicatedData, RecordsSurvivePowerCyclesFailoverAndTakeover) {
    const std::string large(100000, 'L');
    const auto expectRecords = [&](const Controller& main, const std::string& mini) {
        EXPECT_THAT(ask(main, "sram-read " + MINI_KEY + " 3"), HasSubstr("data=" + mini + "\n"));
        // Compared inside EXPECT_TRUE, so that a failure does not print 100000 characters twice.
        EXPECT_TRUE(main.probe({"sram-read", LARGE_KEY, "100000", "-"}).out == large);
    };
    ASSERT_TRUE(up());
    ASSERT_TRUE(does(sc0, "sram-write " + MINI_KEY + " abc"));
    ASSERT_TRUE(sc0.probe({"sram-write", LARGE_KEY, "@-"}, {.input = large}).ok());
    for (const int csb : {0, 1}) {
        // The s suffix keeps the zero bytes; a plain literal would end at the first one.
        EXPECT_EQ(ram(csb, 0, 16), "VALD_SC" + std::to_string(csb) + "\0\0\0\0\0\0\0\0"s);
        // An underscore is 0x5F, so the two entries begin with the keys 0x5F5F5F00 and 0x5F5F5F05,
        // high byte first.
        EXPECT_EQ(ram(csb, 608, 16), "___\0\1\1\2\1___\5\1\x62\1\1"s);
        // Behind the data come four bytes with the sum of its bytes, high byte first: 97 + 98 + 99
        // = 294 = 0x126. For the large record below, 100000 times 76 is 7600000 = 0x73F780.
        EXPECT_EQ(ram(csb, 2048, 7), "abc\0\0\x01\x26"s);
        EXPECT_EQ(ram(csb, 3072 + 99999, 5), "L\0\x73\xF7\x80"s);
    }

    std::string mini = "abc";
    // Each round reads with one board gone, then writes new text, "sb0" or "sb1", that the missing
    // board cannot have. In the second round the read is served by csb0, so it succeeds only if
    // that board was filled again after its return.
    for (const std::string csb : {"csb0", "csb1"}) {
        breakPart(csb);
        expectRecords(sc0, mini);
        mini = csb.substr(1);
        ASSERT_TRUE(does(sc0, "sram-write " + MINI_KEY + " " + mini));
        EXPECT_THAT(ask(sc0, "status"), ContainsRegex("sram name=CS" + csb.substr(3) + " result=FAIL"));
        repair(csb);
        // The next round takes the other board away, so going on before both hold the same could
        // lose the only good copy.
        ASSERT_TRUE(ramsComeIntoStep());
    }

    ASSERT_TRUE(waitUntilReady());
    ASSERT_TRUE(failOver());
    expectRecords(sc1, mini);

    ASSERT_TRUE(reactivate());
    ASSERT_TRUE(does(sc1, "sram-write " + MINI_KEY + " new"));
    // There is no wait between the write and the power cut: a write that was answered must already
    // be where sc0 can find it.
    sc1.breakPart("power");
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    expectRecords(sc0, "new");
    // The record was written but not closed when the power went, so it opens with state=1. After a
    // proper close the next open gives state=0.
    EXPECT_THAT(
        ask(sc0, "sram-open " + MINI_KEY + " -- sram-close " + MINI_KEY + " -- sram-open " + MINI_KEY),
        ContainsRegex("state=1\n.*\n.*state=0\n"));
}

TEST_F(ReplicatedData, ConcurrentWritersKeepTheirRecordsWhileABoardComesAndGoes) {
    ASSERT_TRUE(up());
    std::vector<std::future<Outcome>> writers;
    writers.reserve(7);
    for (int n = 0; n < 7; ++n) {
        // The seven writers use keys 5 apart, from 0x5F5F5F00 to 0x5F5F5F1E, so none touches
        // another's record. The size varies between 200 and 17199: 200, 1600, 11400, 12000 and so
        // on. A failed request or a difference ends the script with that failure's status.
        const std::string writer = "key=$((0x5F5F5F00 + 5 * " + std::to_string(n) + R"()); size=200
            until [ -e /tmp/stop ]; do
                size=$((size * 7 % 17000 + 200))
                head -c $size /dev/urandom >/tmp/$key
                probe sram-close $key -- sram-write $key @/tmp/$key -- sram-read $key $size /tmp/$key.read || exit
                cmp /tmp/$key /tmp/$key.read || exit
            done)";
        writers.push_back(sc0.start({"sh", "-c", writer}));
    }
    for (int cycle = 0; cycle < 4; ++cycle) {
        breakPart("csb0");
        repair("csb0");
        // The board must be back in use before it is taken away again, or the cycles would merge
        // into one long outage.
        EXPECT_TRUE(comesToAnswer(sc0, "status", "sram name=CS0 result=PASS"));
    }
    // The writers loop until they see this file, so it has to exist before get() waits for them.
    sc0.write("/tmp/stop", "");
    for (auto& writer : writers) {
        const Outcome outcome = writer.get();
        EXPECT_TRUE(outcome.ok()) << outcome;
    }
    EXPECT_TRUE(ramsComeIntoStep());
}

TEST_F(ReplicatedData, KeyedFileChangedWhileI2IsCutIsRestoredFromTheRam) {
    const std::string path = "/home/appuser/keyed";
    setEnvironment("KEST_FPROP_20", "1");
    for (const Controller* sc : {&sc0, &sc1}) {
        // The entry goes into the list on both controllers before they start, since sc1 needs it
        // as well to restore the file when it takes over.
        sc->append(SYSTEM_LIST, path + ":1:0:hasram:0\n");
    }
    sc0.write(path, "before");
    sc0.onDisk([&] {
        const utimbuf longAgo{1000000, 1000000};
        // Each call gives 0 or -1, so the combined value is 0 only if all three succeeded. `|`
        // leaves their order open, which does not matter, as none undoes another.
        EXPECT_EQ(
            ::chown(path.c_str(), 2002, 2002) | ::chmod(path.c_str(), 0640) | ::utime(path.c_str(), &longAgo),
            0);
    });
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc1.waitForFile(path, "before"));

    breakPart("i2");
    const std::string marker = STATE_DIR + "/local/qeldata.stale";
    // A change made before both have noticed the cut might still be meant for the network, and the
    // RAM would not be put to the test.
    ASSERT_TRUE(waitUntil("both miss I2", [&] { return sc0.exists(marker) && sc1.exists(marker); }));
    sc0.append(path, " and after");
    ASSERT_TRUE(
        waitUntil("the change is in the RAMs", [&] { return ram(1, 2048, 16) == "before and after"; }));
    // The entry holds the key 0x5F5F5F0F and then the size: 6 bytes of "before" and 10 of " and
    // after" make 16, or 0x10.
    EXPECT_EQ(ram(0, 16, 8), "___\x0F\0\0\0\x10"s);
    // The spare's own copy is still the old one, so what it shows after the takeover can only have
    // come from the RAM.
    EXPECT_EQ(sc1.read(path), "before");

    sc0.breakPart("power");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_EQ(sc1.read(path), "before and after");
    EXPECT_EQ(sc1.run({"stat", "-c", "%U:%G %a", path}).out, "appuser:appuser 640\n");
}

// Requests go out as bare words, so parameters can be missing or out of range. Sizes at the
// limits, 2147483647 and 4294967295, must be refused as bad arguments and not wrap round to
// something small.
TEST_F(ReplicatedData, MalformedRequestGetsItsFailureWordsAndChangesNothing) {
    const std::string noData = " 8 " + std::to_string(Status::NoData);
    const std::string badArgument = " 8 " + std::to_string(Status::BadArgument);
    // In decimal this is 1600085760.
    const std::string key = std::to_string(0x5F5F5F00);

    // The object, the method and the parameters; then the words of the reply.
    const std::pair<std::string, std::string> exchanges[] = {
        {"2 0 prog", " -1 6"},
        {"2 2 0 7", " -1" + noData},
        {"2 6 0", " -1" + noData},
        {"2 6 0 7 2", " 0 0"},
        {"2 9 0 5", " 8 " + std::to_string(INVALID_CHKPT_DESCRIPTOR_SID)},
        {"2 10", " 7"},
        {"2 5", " 0 0"},
        {"3 0 /bin/true", " -1 6"},
        {"3 0 /bin/true param 0", " -1" + noData},
        {"3 6", " 7"},
        {"4 0 /x", " 8 0"},  // The file service names no message for a missing interval.
        {"3 4", " 0 0"},
        {"5 0 " + key + " 2147483647", badArgument},
        {"5 1 " + key + " 4294967295", badArgument},
        {"5 1 " + key + " 8 1", noData},
        {"5 2", " -1" + noData},
        {"5 4", " 7"},
        {"5 2 " + key, " 0 0"},
    };
    ASSERT_TRUE(up());
    for (const auto& [request, reply] : exchanges) {
        EXPECT_EQ(sc0.shell("exec rawcall door " + request).out, reply) << request;
    }
}

TEST_F(ReplicatedData, ServicesRefuseWhatTheyCannotKeep) {
    // Both lists are filled with descriptors 0 to 1023 before the start, so the services come up
    // without a free descriptor and refuse the next client or command at once.
    std::string clients, commands;
    for (int n = 0; n < 1024; ++n) {
        clients += "1:" + std::to_string(n) + ":-1:1:0:other:\n";
        commands += "0:0:/bin/true::0:" + std::to_string(n) + "\n";
    }
    sc0.write(CHKPT_DIR + "/chkpt.list", clients);
    sc0.write(STATE_DIR + "/local/cmdsync.local", commands);
    ASSERT_TRUE(up());

    // The spare turns these requests away with status=9, though it does answer the question for
    // the valid users.
    EXPECT_EQ(ask(sc1, "chkpt-items -- cmd-items -- cmd-init /bin/true -- sram-open " + MINI_KEY),
              "chkpt-items status=9 message=0 count=-1\ncmd-items status=9 message=0 count=-1\n"
              "cmd-init status=9 message=0 descriptor=-1\nsram-open status=9 message=0 state=-1\n");
    EXPECT_THAT(ask(sc1, "cmd-users"), HasSubstr("user name=appuser\n"));

    EXPECT_FALSE(does(sc0, "chkpt-init probe"));
    EXPECT_TRUE(sc0.waitForLog("Exceeded maximum number, 1024, of checkpoint descriptors"));
    EXPECT_THAT(ask(sc0, "cmd-init /bin/true"),
                HasSubstr(refusedWith(OUT_OF_CMDSYNC_DESCRIPTORS) + " descriptor=-1"));
    ASSERT_TRUE(does(sc0, "cmd-cancel 4"));
    EXPECT_THAT(ask(sc0, "cmd-cancel 4"), HasSubstr(refusedWith(2)));
    EXPECT_THAT(ask(sc0, "cmd-init /bin/true '' 0 0", ADMIN_USER),
                HasSubstr(refusedWith(KEST_INVALID_EXEC_USERNAME)));
    // The saved lists separate their fields with colons, so a parameter that holds one could not
    // be read back.
    EXPECT_THAT(ask(sc0, "cmd-init /bin/true a:b"), HasSubstr(refusedWith(INVALID_STRING_FORMAT_FOUND)));
    // Descriptor 4 is the one freed above. Getting it shows that the refused requests in between
    // used up none.
    EXPECT_THAT(ask(sc0, "cmd-init /bin/true", ADMIN_USER), HasSubstr("status=0 message=0 descriptor=4"));

    // The limit is 127996 bytes of data; with the four bytes of the sum that makes 128000.
    EXPECT_FALSE(sc0.probe({"sram-write", LARGE_KEY, "@-"}, {.input = std::string(127997, 'x')}).ok());
    EXPECT_TRUE(sc0.probe({"sram-write", LARGE_KEY, "@-"}, {.input = std::string(127996, 'x')}).ok());
    EXPECT_THAT(ask(sc0, "sram-write " + MINI_KEY + " " + std::string(200, 'x')), HasSubstr("status=8"));

    breakPart("csb0");
    breakPart("csb1");
    EXPECT_TRUE(comesToAnswer(sc0, "sram-write " + MINI_KEY + " abc", "status=11"));
    repair("csb0");
    repair("csb1");
    // With both boards off, nothing kept the record written above, so it opens as a new one with
    // state=0.
    EXPECT_TRUE(comesToAnswer(sc0, "sram-open " + LARGE_KEY, "status=0 message=0 state=0"));

    ASSERT_TRUE(waitUntilReady());
    breakPart("i2");
    // The pair had to be ready before the cut, so that the refusal comes from the lost network and
    // not from the boards that were just repaired.
    EXPECT_TRUE(comesToAnswer(sc0, "cmd-items", refusedWith(REMOTE_SC_NOT_REACHABLE) + " count=-1"));
    EXPECT_FALSE(does(sc0, "cmd-users"));
    repair("i2");
    ASSERT_TRUE(waitUntilReady());

    ASSERT_TRUE(does(sc0, "deactivate"));
    EXPECT_THAT(ask(sc0, "cmd-cancel 4"), HasSubstr("status=10"));
    EXPECT_FALSE(does(sc0, "cmd-users"));
}

}  // namespace
}  // namespace test
