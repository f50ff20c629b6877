/*
 * Runs a pair of controllers, sc0 as the first main and sc1 as its spare, through walks, pushes,
 * activations, faults and failovers, and checks that files, checkpoints and queued commands reach
 * the peer. A file is reduced to a text of its attributes and content hash, and most checks poll
 * until the peer's text equals the expected one. Lists and environment settings are made before
 * up(); files, faults and probe calls follow it. The later fixture adds processes that hold file
 * locks, to measure what those locks may delay.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <libKEST/ShellQuote.h>
#include <libQELMsg/Messages.h>

#include "scenarios/fixture/Scenario.h"
#include "support/TempDir.h"

namespace {

using test::Controller;
using testing::HasSubstr;

const std::string DATA = "/var/opt/BRAMQEL/data";
const std::string SHARED = DATA + "/shared";
const std::string CHECKPOINTS = DATA + "/.failover/chkpt";
const std::string SYSTEM_LIST = "/etc/opt/BRAMQEL/QEL1.1/config/kest_sys_datasync.cf";

// The names cover spaces, quotes, a command separator, a command substitution, printf conversions,
// a leading dash and nested directories. If a shell ran one of the two touch names unquoted, a
// file called pwned would appear in its working directory, so the tests look for /root/pwned.
const std::vector<std::string> AWKWARD_NAMES{"a b",  "it's \"q\"", "x;touch pwned", "$(touch pwned)",
                                             "%s%n", "-rf",        "deep/er/still"};

// All that has to arrive; empty for a missing file.
std::string describe(const Controller& sc, const std::string& path) {
    std::ostringstream text;
    sc.onDisk([&] {
        // lstat looks at the link itself, so a symbolic link cannot pass for the regular file it
        // leads to.
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0) return;
        // std::oct is sticky, so the mode comes last and the other numbers stay decimal. The mode
        // includes the file type: a regular file with permissions 640 ends the text as "mode
        // 100640". The hash needs to be stable only within this process, where both sides are
        // hashed.
        text << file.st_uid << ':' << file.st_gid << " time " << file.st_mtime << " size " << file.st_size
             << " content " << std::hash<std::string>()(test::contentOf(path)) << " mode " << std::oct
             << file.st_mode;
    });
    return text.str();
}

// Gives the description. The file appears whole, so no walk sees it with other attributes.
std::string makeUsersFile(const Controller& sc, const std::string& path, std::time_t time = 1'000'000'000) {
    const std::string script = "p=" + qel::shellQuote(path) + " && mkdir -p \"${p%/*}/\" && echo \"$p on " +
                               sc.name() + "\" >/next && chown appuser:users /next && chmod 640 /next && " +
                               "touch -d @" + std::to_string(time) + " /next && mv /next \"$p\"";
    EXPECT_TRUE(sc.shell(script).ok()) << path;
    return describe(sc, path);
}

// An empty `wanted` waits for the file to be gone, since a missing file is described by the empty
// string.
testing::AssertionResult comesToBe(const Controller& sc, const std::string& path, const std::string& wanted) {
    return test::waitUntil(path + " on " + sc.name() + " to be \"" + wanted + '"',
                           [&] { return describe(sc, path) == wanted; });
}

// Shared steps for tests that start with sc0 as main. The checks return assertion results, so each
// caller chooses whether a failure ends the test (ASSERT) or is only recorded (EXPECT).
class Propagation : public test::Scenario {
protected:
    // Both controllers get the same entries, so the list does not depend on which of them is main.
    // Callers use it before up().
    void list(const std::string& lines) const {
        sc0.append(SYSTEM_LIST, lines);
        sc1.append(SYSTEM_LIST, lines);
    }

    void walkOften() const { setEnvironment("KEST_FPROP_20", "1"); }

    // The description of sc0's file is taken once, before the polling starts, so the file must
    // already exist there and stay unchanged. If it were missing, the wanted text would be empty
    // and a missing file on sc1 would satisfy it.
    testing::AssertionResult arrives(const std::string& path) const {
        return comesToBe(sc1, path, describe(sc0, path));
    }

    // Starts and ends a checkpoint client without writing a checkpoint. Tests call it after they
    // have made or removed files below /urgent, so that those changes are picked up.
    void signalPriorityPass() const {
        EXPECT_TRUE(sc0.probe({"chkpt-init", "probe", "--", "chkpt-shutdown"}).ok());
    }

    // Polls because a transfer may still be finishing when the last file has been seen. ls -A also
    // shows names that begin with a dot.
    testing::AssertionResult noWorkFileIsLeft() const {
        return test::waitUntil("the temporary directories to be empty", [&] {
            const std::string listing = "ls -A " + DATA + "/.failover/tmp";
            return sc0.shell(listing).out.empty() && sc1.shell(listing).out.empty();
        });
    }
};

TEST_F(Propagation, WalksAndPushCarryContentAndAttributesWhateverTheName) {
    // /urgent is listed as a whole directory, while /source names another path for its copy on the
    // peer.
    list("/urgent:0:0\n/source:1:0:/other/destination\n");
    walkOften();
    ASSERT_TRUE(up());

    for (const std::string& name : AWKWARD_NAMES) {
        // Each name takes three routes: the shared directory, a listed directory, and /pushed,
        // which is in no list and so depends on the push alone.
        for (const std::string& directory :
             {SHARED + "/", std::string("/urgent/"), std::string("/pushed/")}) {
            makeUsersFile(sc0, directory + name);
        }
        EXPECT_TRUE(sc0.probe({"push", "/pushed/" + name}).ok()) << name;
        // Compared at once, without polling: a push that reports success must already have
        // delivered the file.
        EXPECT_EQ(describe(sc1, "/pushed/" + name), describe(sc0, "/pushed/" + name));
    }
    const std::string source = makeUsersFile(sc0, "/source");
    signalPriorityPass();
    for (const std::string& name : AWKWARD_NAMES) {
        ASSERT_TRUE(arrives(SHARED + "/" + name));
        ASSERT_TRUE(arrives("/urgent/" + name));
    }
    // The copy must carry the attributes and content of /source but appear only under the listed
    // destination.
    EXPECT_TRUE(comesToBe(sc1, "/other/destination", source));
    EXPECT_FALSE(sc1.exists("/source"));

    // Pushing a directory has to deliver what lies below it, including the intermediate directory
    // that the peer lacks.
    const std::string inTree = makeUsersFile(sc0, "/tree/branch/leaf");
    EXPECT_TRUE(sc0.probe({"push", "/tree"}).ok());
    EXPECT_EQ(describe(sc1, "/tree/branch/leaf"), inTree);

    // Removals have to travel too. The glob expands to full paths, so the file named -rf reaches
    // rm as /urgent/-rf and not as an option.
    ASSERT_TRUE(sc0.shell("rm -r /urgent/*").ok());
    signalPriorityPass();
    for (const std::string& name : AWKWARD_NAMES) ASSERT_TRUE(comesToBe(sc1, "/urgent/" + name, ""));
    EXPECT_FALSE(sc1.exists("/root/pwned"));
    EXPECT_TRUE(noWorkFileIsLeft());
    EXPECT_EQ(sc0.timesLogged("Propagation/retrieval"), 0);
}

TEST_F(Propagation, ActivationPushesWhatIsNewerHereAndPullsWhatIsNewerThere) {
    ASSERT_TRUE(up());
    // With failover off, the two disks can be made to differ without either side overwriting the
    // other.
    ASSERT_TRUE(sc0.probe({"deactivate"}).ok());

    std::map<std::string, std::string> expected;
    for (const std::string& name : AWKWARD_NAMES) {
        const std::string here = SHARED + "/here/" + name;
        const std::string there = SHARED + "/there/" + name;
        // Each name gets two conflicts: below `here` the main's copy has time 2000 and the spare's
        // 1000, below `there` it is the other way round. After activation both sides must hold the
        // copy from 2000, whichever side it began on.
        makeUsersFile(sc1, here, 1000);
        makeUsersFile(sc0, there, 1000);
        expected[here] = makeUsersFile(sc0, here, 2000);
        expected[there] = makeUsersFile(sc1, there, 2000);
    }
    // A link, the user's own or another's, is no newer copy: it is never pulled, and the file takes its
    // place.
    std::map<std::string, std::string> planted;
    for (const char* user : {test::LISTED_USER, test::ORDINARY_USER}) {
        const std::string path = SHARED + "/planted-by-" + user;
        // The main's file is dated 1000 while the link on the spare is made now, so a comparison
        // of times alone would choose the link.
        planted[path] = makeUsersFile(sc0, path, 1000);
        ASSERT_TRUE(sc1.run({"ln", "-s", "/etc/shadow", path}, {.user = user}).ok());
    }
    const std::string usurped = SHARED + "/usurped";
    sc0.write(usurped, "root's");
    // Dated an hour ahead, the user's copy on the spare is clearly newer than root's file on the
    // main. The pull must nevertheless fail, be logged, and leave root's content in place.
    makeUsersFile(sc1, usurped, std::time(nullptr) + 3600);

    ASSERT_TRUE(reactivate());
    for (const auto& [path, description] : expected) {
        ASSERT_TRUE(comesToBe(sc0, path, description));
        ASSERT_TRUE(comesToBe(sc1, path, description));
    }
    // The spare reports and replaces the link, and the main logs no failure for that path.
    for (const auto& [path, unharmed] : planted) {
        EXPECT_TRUE(comesToBe(sc1, path, unharmed));
        EXPECT_TRUE(sc1.waitForLog("\"" + path + "\" was in the way of a propagated file"));
        EXPECT_EQ(describe(sc0, path), unharmed);
        EXPECT_EQ(sc0.timesLogged(path + "\" failed"), 0);
    }
    EXPECT_TRUE(sc0.waitForLog(usurped + "\" failed"));
    EXPECT_EQ(sc0.read(usurped), "root's");
    // The marker that goes with a deactivation must be gone once the two sides have been brought
    // together.
    EXPECT_FALSE(sc0.exists(DATA + "/.failover/local/qeldata.stale"));
    EXPECT_FALSE(sc1.exists("/root/pwned"));
    EXPECT_TRUE(noWorkFileIsLeft());
}

TEST_F(Propagation, PullThatFailsNeverLetsTheOlderCopyReplaceTheNewer) {
    walkOften();
    ASSERT_TRUE(up());
    const std::string file = SHARED + "/e.txt";
    const std::time_t written = std::time(nullptr);
    // Both sides first hold the same version, so the only difference at activation is the spare's
    // later edit.
    ASSERT_TRUE(
        sc0.shell("echo 'main v1' >" + file + " && touch -d @" + std::to_string(written) + " " + file).ok());
    ASSERT_TRUE(sc1.waitForFile(file, "main v1\n"));

    ASSERT_TRUE(sc0.probe({"deactivate"}).ok());
    // 100 seconds later than the main's copy, so activation has to pull this one.
    const std::string newer =
        "echo 'spare v2, newer' >" + file + " && touch -d @" + std::to_string(written + 100);
    ASSERT_TRUE(sc1.shell(newer + " " + file).ok());
    // With its disk broken, the spare cannot create the transfer file and the pull fails. The
    // frequent walks then give the main occasion to send its older copy, which must not happen.
    sc1.breakPart("disk");
    ASSERT_TRUE(sc0.probe({"activate"}).ok());
    ASSERT_TRUE(sc0.waitForLog(file + "\" failed - unable to create transfer file"));

    sc1.repair("disk");
    // Once the disk is repaired, the pull has to succeed without another activation.
    EXPECT_TRUE(sc0.waitForFile(file, "spare v2, newer\n"));
    EXPECT_EQ(sc1.read(file), "spare v2, newer\n");
}

TEST_F(Propagation, CheckpointArrivesFromAMainWhoseDaemonStartedWhileFailoverWasOff) {
    walkOften();
    ASSERT_TRUE(up());
    // One probe run does all of this in order, so failover is already off when the checkpoint is
    // opened and written.
    ASSERT_TRUE(sc0.probe({"deactivate", "--", "chkpt-init", "probe", "--", "chkpt-open-static", "1", "--",
                           "chkpt-write", "1", "one"})
                    .ok());
    // As a takeover leaves it whose daemon was killed before it could note the deactivation.
    ASSERT_TRUE(sc0.run({"rm", DATA + "/.failover/local/qeldata.stale"}).ok());
    // The start that up() caused is in the log already, so the wait asks for one more entry than
    // before the kill.
    const int boots = sc0.timesLogged("SC configured as Main");
    sc0.signal("kest", SIGKILL);
    ASSERT_TRUE(sc0.waitForLog("SC configured as Main", boots + 1));

    ASSERT_TRUE(sc0.probe({"activate"}).ok());
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.1.1.0", "one"));
}

// While the spare is unfit, failover stays activated but propagation is off, and no synchronisation turns it
// on again.
TEST_F(Propagation, CheckpointWrittenWhileTheSpareWasUnfitArrivesOnceItIsFit) {
    walkOften();
    ASSERT_TRUE(up());
    sc1.breakPart("memory");
    // The checkpoint may be written only after the main has noted the fault; otherwise it could be
    // sent while the spare still counts as fit.
    ASSERT_TRUE(sc0.waitForLog("failed state because of the following fault(s): Low System Memory"));
    ASSERT_TRUE(
        sc0.probe({"chkpt-init", "probe", "--", "chkpt-open-static", "1", "--", "chkpt-write", "1", "one"})
            .ok());

    sc1.repair("memory");
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.1.1.0", "one"));
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/chkpt.list", sc0.read(CHECKPOINTS + "/chkpt.list")));
}

TEST_F(Propagation, ServiceSchedulesDisplaysBacksUpAndRefuses) {
    walkOften();
    ASSERT_TRUE(up());
    makeUsersFile(sc0, "/own/kept");
    makeUsersFile(sc0, "/own/cancelled");
    EXPECT_TRUE(sc0.probe({"schedule", "/own/cancelled", "50", "--", "schedule", "/own/kept", "0"}).ok());
    EXPECT_TRUE(arrives("/own/kept"));
    EXPECT_THAT(sc0.probe({"user-list"}).out, HasSubstr("path=/own/cancelled interval=50 last=0\n"));
    EXPECT_TRUE(sc0.probe({"cancel", "/own/cancelled"}).ok());
    EXPECT_THAT(sc0.probe({"display"}).out, HasSubstr("status=0 message=0 state=0"));

    sc0.write("/etc/opt/BRAMQEL/setting", "backed up");
    EXPECT_TRUE(sc0.probe({"backup"}).ok());
    EXPECT_EQ(sc1.read("/etc/opt/BRAMQEL/setting"), "backed up");
    // When nothing matches, ls complains on standard error only, so empty output from both sides
    // means that no archive is left.
    EXPECT_EQ(sc0.shell("ls /var/tmp/*.cpio").out + sc1.shell("ls /var/tmp/*.cpio").out, "");
    // The spare restores the archive itself, and says so when it cannot read it.
    sc0.write(
        "/opt/BRAMQEL/bin/qelbackup",
        "#!/bin/sh\nf=$(mktemp /var/tmp/qelbackup.XXXXXX.cpio) && echo damaged >$f && echo \"Backup: $f\"\n");
    EXPECT_THAT(sc0.probe({"backup"}).out, HasSubstr("status=8 message=8601"));
    // This script removes the file that its own standard output goes to, so the main finds nothing
    // to open afterwards.
    sc0.write("/opt/BRAMQEL/bin/qelbackup", "#!/bin/sh\nrm -f \"$(readlink /proc/$$/fd/1)\"\n");
    EXPECT_THAT(sc0.probe({"backup"}).out, HasSubstr("status=8 message=" + std::to_string(FILE_OPEN_FAILED)));
    EXPECT_TRUE(sc0.waitForLog("file open failed: file=" + DATA + "/.failover/tmp/bkpSC"));

    // `strangers` is refused for its owner. `blocked` is a file on the main but a directory on the
    // spare, so the copy cannot take its place.
    ASSERT_TRUE(sc0.shell("touch /own/strangers && chown visitor /own/strangers && touch /own/blocked").ok());
    ASSERT_TRUE(sc1.shell("mkdir /own/blocked").ok());
    // The four pushes fail for different reasons, namely a missing file, a relative path, the
    // owner and a directory in the way, yet share one answer. Each call needs a second word, as
    // the failure message prints call[1].
    const std::pair<std::vector<std::string>, const char*> failures[] = {
        {{"schedule", "/own/a:1:0:/etc/passwd", "0"}, "status=8 message=8534"},
        {{"cancel", "/own/cancelled"}, "status=8 message=8537"},
        {{"push", "/own/missing"}, "status=8 message=8542"},
        {{"push", "etc/passwd"}, "status=8 message=8542"},
        {{"push", "/own/strangers"}, "status=8 message=8542"},
        {{"push", "/own/blocked"}, "status=8 message=8542"},
    };
    for (const auto& [call, answer] : failures)
        EXPECT_THAT(sc0.probe(call).out, HasSubstr(answer)) << call[1];

    ASSERT_TRUE(failOver());
    const std::vector<std::string> everyMethod[] = {{"schedule", "/x", "0"},
                                                    {"push", "/own/kept"},
                                                    {"cancel", "/x"},
                                                    {"backup"},
                                                    {"display"},
                                                    {"user-list"},
                                                    {"queue"}};
    // sc0 must have settled as the spare before it is asked, since the expected status depends on
    // the role: 9 from the spare and 10 from the new main.
    ASSERT_TRUE(sc0.waitForRole("SPARE"));
    for (const auto& call : everyMethod) {
        EXPECT_THAT(sc0.probe(call).out, HasSubstr("status=9 ")) << call[0];
        EXPECT_THAT(sc1.probe(call).out, HasSubstr("status=10 ")) << call[0];
    }
    ASSERT_TRUE(reactivate());
    // The user list has moved to the new main with /own/kept alone, so neither the cancelled entry
    // nor the refused ones were carried over.
    EXPECT_THAT(sc1.probe({"user-list"}).out, HasSubstr("count=1\nfile path=/own/kept interval=0"));
}

TEST_F(Propagation, ChangesArriveOnceTheNetworkIsBack) {
    setEnvironment("QELLOGGER_LEVEL", "INFO");
    walkOften();
    ASSERT_TRUE(up());
    const std::string rewound = SHARED + "/rewound";
    makeUsersFile(sc0, rewound, 2000);
    ASSERT_TRUE(
        sc0.probe({"chkpt-init", "probe", "--", "chkpt-open-static", "1", "--", "chkpt-write", "1", "one"})
            .ok());
    // The spare must hold the copy dated 2000 before the network goes, or the older one written
    // later would meet no conflict.
    ASSERT_TRUE(sc0.waitForLog("** [FINI] " + rewound));

    breakPart("i2");
    // A missing path is answered with 8542 while the peer can be reached, as the service test
    // shows. Here 8528 tells that the main has noticed the loss of the network.
    ASSERT_TRUE(test::waitUntil("the main to miss the network", [&] {
        return sc0.probe({"push", "/missing"}).out.find("status=8 message=8528") != std::string::npos;
    }));
    // The spare drops its checkpoint list while it is cut off, so the checkpoint expected later
    // must be sent afresh.
    ASSERT_TRUE(comesToBe(sc1, CHECKPOINTS + "/chkpt.list", ""));
    // This change goes back in time, from 2000 to 1000. The spare must still take it: the main's
    // change counts here, not the later date of the copy on the spare.
    const std::string older = makeUsersFile(sc0, rewound, 1000);
    makeUsersFile(sc0, SHARED + "/during");
    ASSERT_TRUE(sc0.probe({"deactivate", "--", "activate"}).ok());

    repair("i2");
    ASSERT_TRUE(waitUntilReady());
    EXPECT_TRUE(comesToBe(sc1, rewound, older));
    EXPECT_TRUE(arrives(SHARED + "/during"));
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.1.1.0", "one"));
    makeUsersFile(sc0, SHARED + "/after");
    EXPECT_TRUE(arrives(SHARED + "/after")) << "propagation has stayed off";

    // As when only the spare has missed the network.
    ASSERT_TRUE(sc1.shell("rm " + CHECKPOINTS + "/*").ok());
    // Nothing has changed on the main, so the checkpoint comes back only if its absence on the
    // spare is noticed.
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.1.1.0", "one"));
    EXPECT_TRUE(noWorkFileIsLeft());
}

TEST_F(Propagation, ChangesArriveOnceTheSparesDiskHasRoomAgain) {
    walkOften();
    ASSERT_TRUE(up());
    const std::string file = SHARED + "/file";
    sc0.write(file, "old");
    ASSERT_TRUE(arrives(file));

    // cat is meant to fail here: it writes until the disk is full, and the error text proves that
    // it got that far.
    const auto filled = sc1.shell("cat /dev/zero >/filler");
    ASSERT_THAT(filled.err, HasSubstr("No space"));
    // 1 << 20 is 1,048,576 bytes, which cannot fit on the full disk, unlike the three bytes of the
    // old content.
    sc0.write(file, std::string(1 << 20, 'n'));
    EXPECT_TRUE(sc0.probe({"chkpt-init", "probe", "--", "chkpt-open-static", "1", "--", "chkpt-write", "1",
                           "one", "--", "cmd-init", "/bin/true"})
                    .ok());
    EXPECT_FALSE(sc0.probe({"push", file}).ok());
    // A transfer that fails must leave the old copy whole, neither truncated nor removed.
    EXPECT_EQ(sc1.read(file), "old");

    ASSERT_TRUE(sc1.run({"rm", "/filler"}).ok());
    EXPECT_TRUE(arrives(file));
    EXPECT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.1.1.0", "one"));
    // The main's record of commands has a different name on the spare: cmdsync.local there becomes
    // cmdsync.restart here.
    EXPECT_TRUE(sc1.waitForFile(DATA + "/.failover/kest/cmdsync.restart",
                                sc0.read(DATA + "/.failover/local/cmdsync.local")));
    EXPECT_TRUE(noWorkFileIsLeft());
}

TEST_F(Propagation, PushToAPeerThatNeverAnswersEndsAndHoldsUpNoLaterOne) {
    walkOften();
    ASSERT_TRUE(up());
    // A stopped process keeps its listening socket, so connections are not refused but get no
    // answer until SIGCONT.
    sc1.signal("inetd", SIGSTOP);
    for (const char* name : {"/a", "/b"}) makeUsersFile(sc0, SHARED + name);
    // /a must be the transfer in progress and /b must be waiting behind it, so that the test shows
    // that a stuck transfer does not block the queue for good.
    EXPECT_TRUE(test::waitUntil("one file to be on its way and one queued", [&] {
        return sc0.probe({"display", "--", "queue"}).out.find("current=" + SHARED + "/a\n") !=
                   std::string::npos &&
               sc0.probe({"queue"}).out.find("path=" + SHARED + "/b\n") != std::string::npos;
    }));

    sc1.breakPart("freeze");
    EXPECT_TRUE(sc0.waitForLog(SHARED + "/a\" failed"));
    sc1.repair("freeze");
    sc1.signal("inetd", SIGCONT);
    EXPECT_TRUE(arrives(SHARED + "/a"));
    EXPECT_TRUE(arrives(SHARED + "/b"));
}

TEST_F(Propagation, AListedPathThroughThePlatformsOwnLinkIsSent) {
    // As the platform's /var/run leads to /run, which lives only while the controller runs.
    sc0.onDisk([] {
        // Directory and link are made on sc0 only. The file is expected on the peer as
        // /listed/file, so it has to travel under the path that the link leads to.
        EXPECT_EQ(::mkdir("/listed", 0755), 0);
        EXPECT_EQ(::symlink("/listed", "/var/listed"), 0);
    });
    list("/var/listed/file:1:0\n");
    walkOften();
    ASSERT_TRUE(up());
    makeUsersFile(sc0, "/listed/file");
    EXPECT_TRUE(arrives("/listed/file"));
}

TEST_F(Propagation, FailoverLosesNothingThatWasWrittenBeforeIt) {
    // Walks are not made frequent in this test, so what is written below has to be carried over by
    // the failover itself.
    list("/source:1:100:/destination:csbsram:0\n");
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.probe({"chkpt-init", "probe", "--", "chkpt-open-static", "2", "--", "chkpt-write", "2",
                           "closed", "--", "cmd-init", "/usr/bin/touch", "/cancelled-command-ran"})
                    .ok());
    ASSERT_TRUE(sc1.waitForFile(CHECKPOINTS + "/0.2.1.0", "closed"));

    // The checkpoint's empty text means that it must be gone from the spare, because it is closed
    // in the last calls.
    std::map<std::string, std::string> expected{{"/destination", makeUsersFile(sc0, "/source")},
                                                {"/own/file", makeUsersFile(sc0, "/own/file")},
                                                {CHECKPOINTS + "/0.2.1.0", ""}};
    // The 60 MiB file is built outside the shared directory and moved in, so that it appears
    // complete; its size makes it a long transfer. `strangers` belongs to another user and is the
    // one file that must not arrive.
    ASSERT_TRUE(sc0.shell("cd " + SHARED +
                          " && head -c 60M /dev/urandom >/large && mv /large . && "
                          "touch strangers && chown visitor strangers")
                    .ok());
    expected[SHARED + "/large"] = describe(sc0, SHARED + "/large");

    // One probe run ends with `force`, so no pause separates the last writes from the failover.
    // The loop writes 100 to 199 to the same checkpoint, and the new main must hold the last of
    // them, 199.
    std::vector<std::string> lastCalls{"chkpt-init", "probe", "--", "chkpt-open-static", "1"};
    for (int i = 100; i < 200; ++i)
        lastCalls.insert(lastCalls.end(), {"--", "chkpt-write", "1", std::to_string(i)});
    lastCalls.insert(lastCalls.end(), {"--", "chkpt-close", "2", "--", "cmd-cancel", "0", "--", "schedule",
                                       "/own/file", "100", "--", "force"});
    ASSERT_THAT(sc0.probe(lastCalls).out, testing::Not(HasSubstr("status=8")));
    ASSERT_TRUE(sc1.waitForRole("MAIN"));

    // There is no polling here: by the time sc1 is main, everything must already be in place.
    for (const auto& [path, description] : expected) EXPECT_EQ(describe(sc1, path), description) << path;
    EXPECT_EQ(sc1.read(CHECKPOINTS + "/0.1.1.0"), "199");
    EXPECT_EQ(sc1.read(DATA + "/.failover/kest/kest_usr_datasync.cf"), "/own/file:1:100\n");
    EXPECT_TRUE(comesToBe(sc1, DATA + "/.failover/kest/cmdsync.restart", ""));
    EXPECT_FALSE(sc1.exists("/cancelled-command-ran"));
    EXPECT_EQ(sc0.timesLogged("Failed to store"), 0);
    // Exactly one file is reported as not delivered, and the next check shows that it is the
    // stranger's.
    EXPECT_EQ(sc0.timesLogged("did not arrive"), 1);
    EXPECT_EQ(sc0.timesLogged("strangers\" failed - it did not arrive"), 1);
}

TEST_F(Propagation, CheckpointThatIsRewrittenWithoutAPauseNeverArrivesTorn) {
    ASSERT_TRUE(up());
    constexpr std::size_t size = 1 << 20;
    sc0.write("/a", std::string(size, 'a'));
    sc0.write("/b", std::string(size, 'b'));
    // start() is given the whole command line, so the program's name comes first here, unlike in
    // the calls to probe().
    std::vector<std::string> writer{"probe", "chkpt-init", "probe", "--", "chkpt-open-static", "1"};
    // Even rounds write a megabyte of a's from /a and odd rounds one of b's from /b, so a copy
    // mixed from two versions shows itself by its letters.
    for (int i = 0; i < 400; ++i)
        writer.insert(writer.end(), {"--", "chkpt-write", "1", i % 2 == 0 ? "@/a" : "@/b"});

    auto written = sc0.start(writer);
    while (written.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const std::string copy = sc1.read(CHECKPOINTS + "/0.1.1.0");
        // Empty is allowed, as the first copy may not have arrived. Otherwise the copy must have
        // the full size and consist of its first letter alone. The emptiness test must stand
        // first, because front() needs a character.
        ASSERT_TRUE(copy.empty() || copy == std::string(size, copy.front()));
    }
    ASSERT_TRUE(written.get().ok());
    EXPECT_TRUE(arrives(CHECKPOINTS + "/0.1.1.0"));
    EXPECT_EQ(sc0.timesLogged("Propagation/retrieval"), 0);
}

// A user may hold its own files locked, as a client does while it rewrites a checkpoint in place, and so
// delay those files; nothing else waits for them.
class LockedFiles : public Propagation {
protected:
    using Clock = std::chrono::steady_clock;

    // As `user`, locks `count` files in `directory` for `seconds`, and rewrites each of them every second.
    std::future<test::Outcome> lockAndRewrite(const std::string& directory, int count, int seconds,
                                              const std::string& user = test::LISTED_USER) const {
        // Each file is named after the user and a number and gets its own background job; the
        // final wait keeps the future pending until all have ended. The outer bash expands $f
        // before the inner sh runs. flock is advisory, so the loop can rewrite the file while its
        // lock is held. Directory and user are inserted unquoted and must be plain words.
        const std::string script = "cd " + directory + " && for i in $(seq " + std::to_string(count) +
                                   "); do f=" + user + "$i && echo 0 >$f && flock -x $f timeout " +
                                   std::to_string(seconds) +
                                   " sh -c \"while :; do date +%N >$f; sleep 1; done\" & done; wait";
        return sc0.start({"bash", "-c", script}, {.user = user});
    }

    // Matches the start of the listed user's file names in the shared directory, so one queued
    // file is enough. lockAndRewrite must have been started there first.
    testing::AssertionResult lockedFilesAreFound() const {
        return test::waitUntil("a walk to have found the locked files", [&] {
            return sc0.probe({"queue"}).out.find(SHARED + "/" + test::LISTED_USER) != std::string::npos;
        });
    }

    // The walks' period of 60 s, on the pair's faster clock.
    const Clock::duration PERIOD = std::chrono::seconds(6);
    // What a walk past the locked files takes itself, in real time: several times as long under a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const Clock::duration WALK = std::chrono::seconds(8);
#else
    const Clock::duration WALK = std::chrono::seconds(2);
#endif
};

TEST_F(LockedFiles, PushesOfALockedFileLeaveTheDoorToRoot) {
    ASSERT_TRUE(up());
    const std::string file = "/home/admin/locked";
    ASSERT_TRUE(sc0.shell("echo x >" + file, {.user = test::ADMIN_USER}).ok());
    auto holder = sc0.start({"flock", "-x", file, "sleep", "40"}, {.user = test::ADMIN_USER});
    // With the 99 that the loop adds, each probe run makes 100 pushes of the same locked file, and
    // 40 shell loops repeat such runs side by side.
    std::string pushes = "probe push " + file;
    for (int i = 1; i < 100; ++i) pushes += " -- push " + file;
    const std::string flood = "end=$((SECONDS + 30)); for i in $(seq 40); do (while ((SECONDS < end)); do " +
                              pushes + " >/dev/null; done) & done; wait";
    auto pushers = sc0.start({"bash", "-c", flood}, {.user = test::ADMIN_USER});
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Keeps the slowest answer to root's question about the role, so a single stall during the 20
    // seconds fails the test.
    Clock::duration longest{};
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        const auto asked = Clock::now();
        ASSERT_EQ(sc0.role(), "MAIN");
        longest = std::max(longest, Clock::now() - asked);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_LT(longest, std::chrono::seconds(1));
    EXPECT_TRUE(pushers.get().ok());
    EXPECT_EQ(sc1.read(file), "x\n");
}

TEST_F(LockedFiles, DelayNoOtherFileAndNoCheckpoint) {
    ASSERT_TRUE(up());
    auto shared = lockAndRewrite(SHARED, 100, 300);
    auto checkpoints = lockAndRewrite(CHECKPOINTS, 40, 300);
    // Files that their owner may not send are refused before any wait.
    auto visitors = lockAndRewrite(CHECKPOINTS, 13, 300, test::ORDINARY_USER);
    ASSERT_TRUE(lockedFilesAreFound());

    // Taken before the writes, so the limits below include the time that writing and probing take.
    const auto changed = Clock::now();
    sc0.write(SHARED + "/root's", "changed");
    const std::string written = sc0.probe({"chkpt-init", "probe", "--", "chkpt-open-static", "1", "--",
                                           "chkpt-write", "1", "admin's", "--", "chkpt-file", "1"},
                                          {.user = test::ADMIN_USER})
                                    .out;
    ASSERT_THAT(written, HasSubstr("chkpt-write status=0"));
    // Takes what follows the last "path=", which is five characters long, up to the end of that
    // line: "path=/x/y" gives /x/y.
    const std::string path = written.substr(written.rfind("path=") + 5);
    EXPECT_TRUE(sc1.waitForFile(path.substr(0, path.find('\n')), "admin's"));
    // A checkpoint has to arrive in less than one period, while root's file may need the next walk
    // and so gets the walk's own duration on top.
    EXPECT_LT(Clock::now() - changed, PERIOD) << "admin's checkpoint";
    EXPECT_TRUE(sc1.waitForFile(SHARED + "/root's", "changed"));
    EXPECT_LT(Clock::now() - changed, PERIOD + WALK) << "root's file";
    // Ending the timeout processes releases the locks and lets the background scripts finish,
    // instead of holding on for the full 300 seconds.
    for (const char* user : {test::LISTED_USER, test::ORDINARY_USER})
        sc0.run({"pkill", "-u", user, "-x", "timeout"});
}

TEST_F(LockedFiles, DelayNoFailover) {
    ASSERT_TRUE(up());
    auto shared = lockAndRewrite(SHARED, 100, 300);
    auto checkpoints = lockAndRewrite(CHECKPOINTS, 40, 300);
    ASSERT_TRUE(lockedFilesAreFound());

    // The locks would last 300 seconds, so a failover that waited for them would far exceed the
    // limit of 10.
    const auto asked = Clock::now();
    ASSERT_TRUE(failOver());
    EXPECT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
}

}  // namespace
