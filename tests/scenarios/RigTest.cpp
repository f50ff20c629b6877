// The simulated machine itself, and ./pair as an operator meets it.

#include <sched.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <regex>

#include "scenarios/fixture/Scenario.h"
#include "support/TempDir.h"

namespace test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// The first column of the table in docs/operating.md that says what each thing that `status` shows means.
std::string whatTheDocsExplain() {
    const std::string docs =
        contentOf(std::filesystem::path(PAIR_SCRIPT).replace_filename("docs/operating.md"));
    // The section ends at the next heading of the same level; searching from start + 1 keeps its
    // own heading from matching.
    const std::size_t start = docs.find("## What `status` can show");
    const std::string section = docs.substr(start, docs.find("\n## ", start + 1) - start);
    std::string cells;
    for (const std::string& line : sim::split(section, '\n')) {
        // Takes the text between "| " and the next " |". In "| Clock Failure | ..." that mark is
        // at 15, so 13 characters from position 2 are kept.
        if (line.starts_with("| ") && !line.starts_with("| it says") && !line.starts_with("|--"))
            cells += line.substr(2, line.find(" |") - 2) + '\n';
    }
    return cells;
}

// A mistake in the words gives status 2, the complaint on the first line of standard error and the
// usage on the second.
TEST(PairScript, WrongWordsGetOneLineAndTheUsage) {
    const std::vector<std::pair<sim::Words, std::string>> cases{
        {{}, "no command"},
        {{"reboot"}, "no command 'reboot'"},
        {{"status", "sc0"}, "wrong number"},
        {{"up", "--speed", "0"}, "above 0"},
        {{"up", "--fast", "2"}, "only --speed"},
        {{"role", "sc2"}, "sc0 or sc1"},
        {{"exec", "sc0"}, "and a command"},
        {{"break", "fan"}, "no fault 'fan'"},
        {{"break", "power"}, "say which"},
        {{"repair", "i2", "sc0"}, "takes no controller"},
    };
    // Taken by value, because the script's path is put in front of the words and the table is
    // const.
    for (auto [words, complaint] : cases) {
        words.insert(words.begin(), PAIR_SCRIPT);
        const sim::Result result = sim::capture({.command = words});
        const sim::Words lines = sim::split(result.err, '\n');
        EXPECT_EQ(result.status, 2) << complaint;
        // Has to stop the test if it fails, since the next two checks index the lines.
        ASSERT_GE(lines.size(), 2U) << complaint;
        EXPECT_THAT(lines[0], HasSubstr(complaint));
        EXPECT_THAT(lines[1], StartsWith("usage:"));
    }

    // On standard input, because the checkout may be closed to that user.
    const sim::Result unprivileged =
        sim::capture({.command = {"setpriv", "--reuid=65534", "bash", "-s", "up"}}, sim::textOf(PAIR_SCRIPT));
    EXPECT_EQ(unprivileged.status, 2);
    EXPECT_THAT(unprivileged.err, AllOf(HasSubstr("as root"), HasSubstr("\nusage:")));
}

// A host on which nothing else happens, so that every process, mount, link and port can be accounted for.
class QuietHost : public testing::Test {
protected:
    // The snapshot lists the names of all processes, so it may be taken only once init has settled
    // under its last name; otherwise no later snapshot could equal it.
    void SetUp() override {
        ASSERT_TRUE(init.awaitReady());
        // It is ready a moment before it becomes the program that stays, which the snapshot names.
        const std::string name = "/proc/" + std::to_string(init.pid) + "/comm";
        ASSERT_TRUE(waitUntil("the init sleeps", [&] { return sim::textOf(name) == "sleep\n"; }));
        before = snapshot();
    }

    ~QuietHost() override {
        // This process is the first of its PID namespace, and the kernel kills all others in the
        // namespace along with it, so even a pair left up by a failed test ends here.
        kill(init.pid, SIGKILL);
        sim::waitFor(init.pid);
    }

    // In `script`, $pair is the command and $dir its directory.
    sim::Result shell(const std::string& script) const {
        // The script runs beside init, where /proc, the links and the ports are those of the quiet
        // host. Its environment holds just these three entries, so nothing from the caller's leaks
        // in.
        return sim::capture(
            {.command = {"sh", "-c", script},
             .environment = {"PATH=/usr/sbin:/usr/bin", "pair=" PAIR_COMMAND, "dir=" + directory.path()},
             .beside = "/proc/" + std::to_string(init.pid)});
    }

    // The words are pasted in unquoted, so the shell splits them into arguments; a word with
    // spaces needs its own quotes.
    sim::Result pair(const std::string& words) const { return shell(R"("$pair" "$dir" )" + words); }

    // Covers what must stay the same even while a pair is up. Paths that don't exist are reported
    // on standard error, which is not kept, so they show up in the text only once something
    // creates them.
    std::string outsideThePair() const {
        return shell(
                   "cat /etc/passwd /etc/group /etc/hostname /proc/mounts; ip -o link; ss -Hatu; "
                   "ls -A /opt /etc/opt /var/opt /var/crash /root/.rhosts /made-on-sc0")
            .out;
    }

    // Adds the processes and the pair's directory, which do differ while a pair is up. It
    // therefore serves for comparing before with after, and outsideThePair() for the time between.
    std::string snapshot() const {
        return outsideThePair() + shell(R"(cat /proc/[0-9]*/comm; ls -A "$dir")").out;
    }

    void expectUntouched() const {
        // Processes may take a moment to go after `down` has returned. If the wait fails, the
        // comparison is made once more to print what is left.
        if (!waitUntil("all is gone", [&] { return snapshot() == before; })) {
            EXPECT_EQ(snapshot(), before);
        }
    }

    // The new PID namespace needs a /proc of its own, or the listing would show the real host's
    // processes; keeping mounts private stops that mount from spreading there. The echo reports
    // readiness only once /proc is mounted.
    static sim::Service startInit() {
        sim::keepMountsPrivate();
        return sim::Service(
            {.command =
                 {"sh", "-c",
                  "mount -t proc proc /proc && echo >&0 && exec env --ignore-signal=CHLD sleep infinity"},
             .newNamespaces = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS});
    }

    const TempDir directory;
    const sim::Service init = startInit();
    std::string before;
};

TEST_F(QuietHost, UpAndDownLeaveNothingBehind) {
    const std::string outside = outsideThePair();
    const sim::Result up = pair("up --speed 10");
    // On failure the logs of both controllers are printed, as they are lost with the pair.
    ASSERT_EQ(up.status, 0) << up.out << up.err << pair("log sc0").out << pair("log sc1").out;
    EXPECT_THAT(up.out, ContainsRegex("role +MAIN +SPARE"));
    EXPECT_EQ(pair("role sc1").out, "SPARE\n");
    EXPECT_THAT(pair("log sc0").out, HasSubstr("kest["));
    EXPECT_THAT(pair("up").err, HasSubstr("already up"));

    EXPECT_EQ(pair("exec sc0 touch /made-on-sc0").status, 0);
    // The file made in sc0 must not appear on the host, whose listing includes /made-on-sc0, nor
    // may the running pair add a mount, link, user or port.
    EXPECT_EQ(outsideThePair(), outside);

    // A frozen controller cannot react to being told to end, so `down` is tried with one in that
    // state.
    EXPECT_EQ(pair("break freeze sc1").status, 0);
    EXPECT_EQ(pair("down").status, 0);
    expectUntouched();
    for (const std::string words : {"role sc0", "status", "log sc1"}) {
        const sim::Result result = pair(words);
        EXPECT_NE(result.status, 0) << words;
        EXPECT_THAT(result.err, HasSubstr("no pair is up")) << words;
        EXPECT_EQ(result.out, "") << words;
    }
}

// Each stage is a path that `up` creates on its way. `up` is killed as soon as the path is seen,
// so `down` finds the machine half made in several different states.
TEST_F(QuietHost, DownClearsUpAfterAnInterruptedUp) {
    for (const std::string stage :
         {"machine", "machine/lock", "machine/sc0", "machine/sc0/console", "machine/sc0/pid"}) {
        SCOPED_TRACE(stage);
        // kill -0 sends no signal and merely tells whether the process exists. It ends the loop if
        // `up` finishes before the path is seen, and the final wait reaps the killed process
        // before `down` runs.
        shell(R"("$pair" "$dir" up & until [ -e "$dir"/)" + stage +
              " ] || ! kill -0 $!; do sleep 0.001; done; kill -9 $!; wait");
        const sim::Result down = pair("down");
        EXPECT_EQ(down.status, 0) << down.err;
        expectUntouched();
    }
}

// The directory holds a file that no pair made. `up` must refuse it and `down` must not delete it;
// how `down` ends is left open.
TEST_F(QuietHost, SomebodyElsesDirectoryIsLeftAlone) {
    const std::string file = directory.write("machine/notes", "mine");
    EXPECT_THAT(pair("up").err, HasSubstr("in the way"));
    pair("down");
    EXPECT_EQ(contentOf(file), "mine");
}

using Rig = Scenario;

// What ./pair status shows, until it shows `text`.
testing::AssertionResult statusComesToShow(const Scenario& pair, const std::string& text) {
    // Kept outside the lambda, so that a failure can show the last status seen along with the text
    // that was missed.
    std::string shown;
    auto result = waitUntil("status shows '" + text + "'", [&] {
        shown = pair.command({"status"}).out;
        return shown.find(text) != std::string::npos;
    });
    return result ? result : result << "\n" << shown;
}

// `./pair status` ends with status 0 only when the pair is ready, so the exit status is enough.
testing::AssertionResult statusComesToBeReady(const Scenario& pair) {
    return waitUntil("./pair status says ready", [&] { return pair.command({"status"}).ok(); });
}

struct ShownFault {
    sim::Words breaks;  // As for ./pair break: a fault of the whole machine, or one of the spare, sc1.
    std::string shown;  // In status, and in the docs' table.
};

// Each comes from a test that has run and failed, so none is said to be not tested yet.
TEST_F(Rig, EachFaultThatBreakMakesIsShownAsTheDocsExplainIt) {
    const std::vector<ShownFault> faults{
        {{"disk"}, "Low Disk Space"},
        {{"memory"}, "Low System Memory"},
        {{"external-net"}, "External Network Failure"},
        {{"console-bus"}, "Console Bus Failure"},
        {{"clock"}, "Clock Failure"},
        {{"csb0", "csb1"}, "Both CSBs are powered off"},
        // Without I2 the spare drops its checkpoints, which a failover would then lose.
        {{"i2"}, "a failover now would lose the checkpoints"},
    };
    const std::string explained = whatTheDocsExplain();
    ASSERT_TRUE(up());
    for (const auto& [breaks, shown] : faults) {
        SCOPED_TRACE(shown);
        EXPECT_THAT(explained, HasSubstr(shown));
        // I2 and the CSBs belong to the whole machine and are broken without naming a controller;
        // the other faults are made in sc1.
        const auto ofTheMachine = [](const std::string& fault) {
            return fault == "i2" || fault.starts_with("csb");
        };
        // All parts of a fault are broken before status is looked at, as the text about both CSBs
        // needs the two of them off.
        for (const std::string& fault : breaks) ofTheMachine(fault) ? breakPart(fault) : sc1.breakPart(fault);
        EXPECT_TRUE(statusComesToShow(*this, shown));
        const Outcome status = command({"status"});
        // A shown fault must also make the command fail, so that scripts can go by its exit
        // status.
        EXPECT_FALSE(status.ok()) << status.out;
        EXPECT_THAT(status.out, Not(HasSubstr("not tested yet"))) << status.out;
        for (const std::string& fault : breaks) ofTheMachine(fault) ? repair(fault) : sc1.repair(fault);
        // The next fault starts from a ready pair, or its status could still show the one before.
        ASSERT_TRUE(statusComesToBeReady(*this)) << command({"status"}).out;
    }
}

// The disk and memory tests of this pair run only once in a long while, at the start of each daemon.
TEST_F(Rig, StatusTellsAFaultWhoseTestHasNotRunYetFromOneThatFailed) {
    // Has to be set before up(), and so high that no second run falls within the test.
    for (const char* interval : {"AVAIL_DISK_SPACE_TEST_INTERVAL", "AVAIL_SYS_MEMORY_TEST_INTERVAL"})
        configure(interval, "100000");
    ASSERT_TRUE(up());

    // Activating again drops the results from the start, and with the long interval no new ones
    // come, which keeps the pair in the state to be shown.
    ASSERT_TRUE(command({"deactivate"}).ok());
    const std::string deactivated = command({"status"}).out;
    // The two columns are the two controllers: deactivated, neither of them tests anything.
    for (const char* row : {"I2 network", "clock", "free disk"})
        EXPECT_THAT(deactivated, ContainsRegex(std::string(row) + " +suspended +suspended\n")) << deactivated;

    ASSERT_TRUE(command({"activate"}).ok());
    EXPECT_TRUE(statusComesToShow(
        *this, "seen by sc0: Low Disk Space (not tested yet), Low System Memory (not tested yet)\n"));
    // This reason tells the operator to wait, whereas a real fault has to be repaired.
    EXPECT_THAT(command({"status"}).out,
                HasSubstr("not ready: failover is disabled until the spare's tests have run"));
    EXPECT_THAT(whatTheDocsExplain(), HasSubstr("failover is disabled until the spare's tests have run"));
    // Not as though they had failed.
    const Outcome refused = command({"failover"});
    // The refusal must give the missing tests as its reason, with the time they take, and must not
    // claim a lack of disk space that nobody has measured.
    EXPECT_FALSE(refused.ok());
    EXPECT_THAT(refused.err,
                AllOf(HasSubstr("the spare's disk and memory tests have not run yet"),
                      ContainsRegex("takes [0-9.]+ to [0-9.]+ s"), Not(HasSubstr("Low Disk Space"))))
        << refused;
    EXPECT_EQ(sc0.role(), "MAIN");

    // Now a real fault joins the two missing results. Waiting no longer helps, so the sentence
    // must end after "disabled"; the newline in the expected text checks that.
    sc1.breakPart("external-net");
    EXPECT_TRUE(statusComesToShow(*this, "(not tested yet), External Network Failure\n"));
    EXPECT_THAT(command({"status"}).out, HasSubstr("not ready: failover is disabled\n"));
}

TEST_F(Rig, StatusAndLogShowWhatTheDocsSendTheOperatorToLookAt) {
    // On sc1 alone, olm ends at once with an error whenever it is started, so it is restarted
    // until it is given up.
    sc1.write("/opt/BRAMQEL/bin/olm", "#!/bin/sh\nexit 1\n");
    sc0.boot();
    // sc0 must be MAIN before sc1 starts; the checks below rely on sc0 reporting about sc1 as its
    // spare.
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    sc1.boot();
    ASSERT_TRUE(sc1.waitForRole("SPARE"));

    const std::string gaveUp = "QEL Daemon Start/Restart Failure";
    EXPECT_THAT(whatTheDocsExplain(), HasSubstr(gaveUp));
    EXPECT_TRUE(statusComesToShow(*this, "seen by sc0: " + gaveUp));
    EXPECT_TRUE(waitUntil("the log names the daemon given up", [&] {
        return std::regex_search(
            command({"log", "sc1"}).out,
            std::regex("\non the console of sc1:\n(.*\n)*.*olm keeps ending and is given up"));
    })) << command({"log", "sc1"}).out;

    const std::string down = "Spare SC is down/unresponsive";
    EXPECT_THAT(whatTheDocsExplain(), HasSubstr(down));
    sc1.breakPart("power");
    EXPECT_TRUE(statusComesToShow(*this, "seen by sc0: " + down));
    EXPECT_THAT(command({"status"}).out, ContainsRegex("role +MAIN +DOWN\npower +on +off\n"));
    // The fault is made while the power is off, so that the next start runs into it.
    sc1.breakPart("self-test");
    sc1.repair("power");
    EXPECT_TRUE(waitUntil("status shows the failed self-test", [&] {
        return std::regex_search(command({"status"}).out, std::regex("\nself-test +PASSED +FAILED\n"));
    })) << command({"status"}).out;

    // Which a reset would only repeat.
    const std::string failed =
        "sc1 failed its power-on self-test, and stays down until that fault is repaired";
    EXPECT_THAT(command({"status"}).out, HasSubstr("not ready: " + failed));
    // The docs speak of no particular controller, so the first 4 characters, "sc1 ", are left out.
    EXPECT_THAT(whatTheDocsExplain(), HasSubstr(failed.substr(4)));
    EXPECT_THAT(command({"log", "sc1"}).out,
                ContainsRegex("\non the console of sc1:\n(.*\n)*.*power-on self-test FAILED; halted until"));
    EXPECT_TRUE(command({"repair", "self-test", "sc1"}).ok());
    // No boot is asked for here: repairing the self-test has to bring the halted controller up
    // again.
    EXPECT_TRUE(sc1.waitForRole("SPARE"));
}

// Nothing disables the failover that is under way, whatever the spare finds in itself meanwhile; and the
// new MAIN, activated, does not judge the spare before it has asked it.
TEST_F(Rig, WhileTheMainRoleMovesStatusSaysSo) {
    ASSERT_TRUE(up());
    // The command returns only when the failover is over, so it runs on another thread while this
    // one looks at status.
    std::future<Outcome> failover = std::async(std::launch::async, [&] { return command({"failover"}); });
    int moving = 0;
    // The wait doubles as the pause between two looks, 50 ms each.
    while (failover.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const std::string shown = command({"status"}).out;
        if (shown.find("not ready: the MAIN role is moving") != std::string::npos) ++moving;
        EXPECT_THAT(shown, AllOf(Not(HasSubstr("faults that disable failover")), Not(HasSubstr("no MAIN"))))
            << shown;
    }
    ASSERT_TRUE(failover.get().ok());
    // Without at least one look during the move, the checks in the loop would have shown nothing
    // about it.
    EXPECT_GT(moving, 0);
    EXPECT_THAT(whatTheDocsExplain(), HasSubstr("the MAIN role is moving"));

    ASSERT_TRUE(reactivate());
    // The log holds earlier starts too; cutting at the last "Failover is on" leaves what was
    // logged since the latest activation.
    const std::string log = sc1.log();
    // As after a start: the spare's state, or its status, is from before the activation.
    EXPECT_THAT(log.substr(log.rfind("Failover is on")), Not(HasSubstr("Failover is in a failed state")))
        << log;
}

TEST_F(Rig, ExecPassesStreamsAndStatusAndOffersTheCompiler) {
    // sc1 has not been booted yet, and exec must say so instead of starting it.
    EXPECT_THAT(command({"exec", "sc1", "true"}).err, HasSubstr("sc1 is not running"));
    sc1.boot();

    // One command tries all the channels: cat returns the input, hostname shows where it ran, id
    // writes to standard error, and 3 is an exit status that no ordinary failure gives.
    const Outcome outcome = command({"exec", "sc1", "sh", "-c", "cat; hostname; id -u >&2; exit 3"}, "in\n");
    EXPECT_EQ(outcome.out, "in\nsc1\n");
    EXPECT_EQ(outcome.err, "0\n");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(command({"exec", "sc1", "no-such-program"}).status, 127);
    // The shell kills itself, and the signal comes back in the way shells report it: 128 + 15 =
    // 143.
    EXPECT_EQ(command({"exec", "sc1", "sh", "-c", "kill -TERM $$"}).status, 128 + SIGTERM);

    // The source comes on standard input, which has no file name ending, so -x c++ must name the
    // language. The program prints a constant from the library's header, which shows that the
    // flags from pkg-config lead to it.
    const Outcome compiled = command(
        {"exec", "sc1", "sh", "-c", "g++ -x c++ - $(pkg-config --cflags --libs kest) -o /client && /client"},
        "#include <libKEST/FailoverMgrProxy.h>\n#include <cstdio>\nint main() { std::puts(KEST_DOOR); }\n");
    EXPECT_EQ(compiled.out, "/var/opt/BRAMQEL/doors/kest\n") << compiled;
}

TEST_F(Rig, ExecSeesAFileOfTheHostAsItIsAfterAnEdit) {
    const TempDir host;
    const std::string source = host.write("client.cpp", "old");
    sc1.boot();
    // The controller sees the host's root file system, so a temporary directory on a mount of its
    // own would not be there.
    if (!sc1.exists(source)) GTEST_SKIP() << "the temporary directory is not on the host's root file system";

    // The edit comes after the boot, so a copy taken when sc1 started would still say "old".
    sim::replaceText(source, "new");
    EXPECT_EQ(command({"exec", "sc1", "cat", source}).out, "new");
}

TEST_F(Rig, DoorsAreClosedToUsersWithoutARoleAndTheRemoteShellToAllButThePeer) {
    ASSERT_TRUE(up());

    // Runs ls with the user's identity and the groups given. --init-groups takes the groups the
    // user really has, while --groups sets exactly one, so in the loop below the role makes the
    // whole difference.
    const auto canEnterDoors = [&](const std::string& user, const std::string& groups) {
        return sc0.run({"setpriv", "--reuid", user, "--regid", user, groups, "ls", "/var/opt/BRAMQEL/doors"})
            .ok();
    };
    EXPECT_FALSE(canEnterDoors(ORDINARY_USER, "--init-groups"));
    EXPECT_FALSE(canEnterDoors(LISTED_USER, "--init-groups"));
    for (const std::string role : {"platadmn", "platoper", "platsvc"}) {
        EXPECT_TRUE(canEnterDoors(ORDINARY_USER, "--groups=" + role)) << role;
    }

    EXPECT_EQ(sc0.run({"rsh", "-n", "sc1-i2", "hostname"}).out, "sc1\n");
    // Bash opens a TCP connection for this path. The remote shell answers under the I2 name above,
    // but not under sc1's other name.
    EXPECT_THAT(sc0.run({"bash", "-c", "</dev/tcp/sc1/shell"}).err, HasSubstr("refused"));
    // Even a controller's own address is turned away: sc0 accepts its peer and not itself.
    EXPECT_THAT(sc0.run({"rsh", "-n", "sc0-i2", "hostname"}).err, HasSubstr("Permission denied"));
    // An administrator on one controller must not become root on the other this way.
    EXPECT_FALSE(sc0.run({"rsh", "-n", "-l", "root", "sc1-i2", "true"}, {.user = ADMIN_USER}).ok());
}

TEST_F(Rig, FaultsChangeTheMachineAndADiskOutlivesItsController) {
    const std::vector<std::string> callPeer{"rsh", "-n", "sc1-i2", "true"};
    for (const Controller* sc : {&sc0, &sc1})
        sc->write("/opt/BRAMQEL/bin/wix", "#!/bin/sh\nexec sleep infinity\n");
    bootBothAtOnce();

    breakPart("i2");
    EXPECT_THAT(sc0.run(callPeer).err, HasSubstr("timed out"));
    repair("i2");
    EXPECT_TRUE(sc0.run(callPeer).ok());

    sc1.breakPart("disk");
    // Not even one byte fits while the fault lasts.
    EXPECT_THAT(sc1.shell("head -c 1 /dev/zero >/file").err, HasSubstr("No space left"));
    EXPECT_THAT(sc1.run({"df", "-b", "/"}).out, ContainsRegex(" 0\n$"));
    sc1.repair("disk");
    sc1.write("/file", "kept");

    sc1.breakPart("freeze");
    EXPECT_THAT(command({"status"}).out, ContainsRegex("role +UNKNOWN +DOWN"));
    // A frozen controller neither refuses nor answers, so the call hangs until timeout ends it
    // after 1 s with status 124.
    EXPECT_EQ(sc0.run({"timeout", "1", "rsh", "-n", "sc1-i2", "true"}).status, 124);
    sc1.repair("freeze");
    EXPECT_TRUE(sc0.run(callPeer).ok());

    sc1.breakPart("power");
    EXPECT_THAT(sc0.run(callPeer).err, HasSubstr("timed out"));
    // Without power, a reset must not start the controller.
    sc1.reset();
    sc1.breakPart("self-test");
    // The power is back, but the start fails its self-test, so sc1 stays down until that fault too
    // is repaired.
    sc1.repair("power");
    EXPECT_FALSE(sc1.running());
    EXPECT_TRUE(command({"repair", "self-test", "sc1"}).ok());
    ASSERT_TRUE(sc1.waitForBoots(3));
    // The file was written before the power cut, and the disk has kept it through the starts since
    // then.
    EXPECT_EQ(sc1.run({"cat", "/file"}).out, "kept");

    sc0.run({"rsh", "-n", "sc1-i2", "/sbin/uadmin", "2", "0"});
    EXPECT_EQ(sc1.role(), "DOWN");
    EXPECT_THAT(sc0.run({"date", "-s", "now"}).err, HasSubstr("not permitted"));
}

// Breaks one rule after another and checks that the audit names exactly those broken so far, so an
// audit that misses its breach or reports a foreign one fails.
TEST_F(Rig, EachAuditSeesItsRuleBroken) {
    // The audit runs with an allowance of 0 s. A set is returned because one cause may give
    // several breaches of the same rule.
    const auto broken = [&] {
        std::set<Rule> rules;
        for (const Breach& breach : audit(*this, std::chrono::seconds(0))) rules.insert(breach.rule);
        return rules;
    };
    std::set<Rule> expected;
    // The rule is waived so that the breach made on purpose does not count against this test;
    // audit() still reports it. The rule then stays in `expected`, as most breaches leave a
    // lasting trace.
    const auto expectNowBroken = [&](Rule rule) {
        waive(rule);
        expected.insert(rule);
        EXPECT_EQ(broken(), expected);
    };
    ASSERT_TRUE(up());
    EXPECT_THAT(broken(), IsEmpty());

    ASSERT_TRUE(sc1.shell("ip address add 10.1.0.100/24 dev ext").ok());
    expectNowBroken(Rule::FloatingAddressOnMain);
    ASSERT_TRUE(sc1.shell("ip address delete 10.1.0.100/24 dev ext").ok());
    // Taking the address away heals this breach, so the rule must vanish from the next result. The
    // ones that follow remain in logs and journal and add up.
    expected.clear();

    sc1.append("/var/opt/BRAMQEL/adm/platform/messages", "failed to open <bad argument 1>\n");
    expectNowBroken(Rule::WellFormedMessages);

    // Whatever the build, and from a user without rights.
    sc1.shell("g++ -fsanitize=address -x c++ - -o /tmp/overrun && /tmp/overrun",
              {.user = ORDINARY_USER, .input = "int main(int n, char**) { return (new char[1])[n]; }"});
    // Started without arguments, the program has n = 1 and reads index 1 of an array of one byte,
    // which its own address sanitizer reports.
    expectNowBroken(Rule::NoSanitizerReport);

    sc1.signal("olm", SIGABRT);
    // The audit allows no time, so it may run only after the end of olm has been recorded.
    ASSERT_TRUE(waitForJournal("sc1 exited olm"));
    expectNowBroken(Rule::NoCrash);

    // sc1 is switched off first and the links are cut before it returns, so it starts without a
    // sign of sc0 and takes the MAIN role, which sc0 still holds.
    sc1.breakPart("power");
    breakPart("i2");
    breakPart("heartbeat");
    sc1.repair("power");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    expectNowBroken(Rule::OneMain);
}

}  // namespace
}  // namespace test
