// What the daemons take from each other: calls of root of the peer, and no one else's.

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* PROGRAM = "824377344";
// The connection is reset as it is accepted, before or after the call was sent.
const auto NOT_TAKEN = testing::StartsWith("RPC: Unable to");
constexpr const char* NOT_AN_ARCHIVE = "RPC: Success 50025";  // INVALID_ARG_RECEIVED

std::string rpc(const Controller& from, const std::string& call, const std::string& user = "root") {
    const Outcome outcome = from.shell("rawcall rpc " + call, {.user = user});
    return outcome.out + outcome.err;
}

std::string to(const Controller& sc, const std::string& transport = "tcp") {
    return sc.name() + "-i2 " + transport + " ";
}

// Made by a user without rights: once restored as it says, any user is root with it.
const std::string ROOT_SHELL = "/etc/opt/BRAMQEL/rootsh";
void packRootShell(const Controller& sc, const std::string& archive) {
    const Outcome packed = sc.shell(R"(
        set -e
        mkdir -p /tmp/stage/etc/opt/BRAMQEL && cd /tmp/stage
        cc -x c - -o etc/opt/BRAMQEL/rootsh
        chmod 4755 etc/opt/BRAMQEL/rootsh
        echo etc/opt/BRAMQEL/rootsh | cpio -o -H newc -R 0:0 --quiet >)" +
                                        archive,
                                    {.user = ORDINARY_USER, .input = R"(
        #include <unistd.h>
        int main(int argc, char** argv) {
            setgid(0);
            setuid(0);
            return execl("/bin/sh", "sh", "-p", "-c", argv[argc - 1], (char*)0);
        })"});
    ASSERT_TRUE(packed.ok()) << packed;
}

using PeerTrust = Scenario;

// What the daemon holds: descriptors and resident kilobytes.
std::pair<int, int> holdingsOf(const Controller& sc) {
    const std::string pid = std::to_string(sc.pidOf("kest"));
    const std::string out =
        sc.shell("ls /proc/" + pid + "/fd | wc -l; awk '$1 == \"VmRSS:\" { print $2 }' /proc/" + pid +
                 "/status")
            .out;
    std::istringstream words(out);
    std::pair<int, int> holdings;
    words >> holdings.first >> holdings.second;
    return holdings;
}

// Each of these did what it says for any user on the peer, and over UDP for any host that wrote the
// peer's address as the source.
TEST_F(PeerTrust, NoUserOfThePeerMakesACall) {
    ASSERT_TRUE(up());
    packRootShell(sc0, "/tmp/rootsh.cpio");

    struct Attempt {
        const Controller& from;
        const Controller& target;
        std::string call;
        const char* harm;
    };
    const std::vector<Attempt> attempts{
        {sc1, sc0, "9 /tmp/rootsh.cpio", "restores a set-uid root shell"},
        {sc0, sc1, "10 1", "switches failover off on the spare"},
        {sc0, sc1, "2 any-reason", "makes the spare take over"},
        {sc1, sc0, "3", "halts the main"},
    };
    for (const char* user : {ORDINARY_USER, LISTED_USER, ADMIN_USER}) {
        for (const auto& [from, target, call, harm] : attempts) {
            EXPECT_THAT(rpc(from, to(target) + call, user), NOT_TAKEN) << user << " " << harm;
        }
    }
    EXPECT_FALSE(sc0.shell(ROOT_SHELL + " 'id -u'", {.user = ORDINARY_USER}).ok());
    EXPECT_FALSE(sc0.exists(ROOT_SHELL));
    EXPECT_TRUE(sc0.exists("/tmp/rootsh.cpio"));
    EXPECT_EQ(sc1.timesLogged("Failover deactivated"), 0);
    EXPECT_TRUE(waitUntilReady());
    EXPECT_EQ(sc0.role(), "MAIN");
    EXPECT_EQ(sc0.boots() + sc1.boots(), 2);
}

TEST_F(PeerTrust, NothingIsServedOverUdp) {
    ASSERT_TRUE(up());
    // Only one netid, to any asker.
    const std::string offered = sc1.shell(std::string("rpcinfo sc0-i2 | awk '$1 == ") + PROGRAM +
                                          " { print $3 }' | sort -u | tr '\\n' ' '")
                                    .out;
    EXPECT_EQ(offered, "tcp ");

    // Root of the peer, whose source address is right, as a third host's forged one would be.
    // The second is a length word alone, which the library once completed from an earlier datagram.
    for (const char* call : {"10 1", "2 9"}) {
        EXPECT_THAT(rpc(sc0, to(sc1, "udp") + call), Not(HasSubstr("Success"))) << call;
    }
    EXPECT_EQ(sc1.timesLogged("Failover deactivated"), 0);
    EXPECT_TRUE(waitUntilReady());
}

// Restoring as root and then removing is only for what the peer's backup placed. /dev/zero kept the only
// RPC thread busy for ever.
TEST_F(PeerTrust, ARestoreTakesOnlyAnArchiveThatThePeerPlaced) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell(R"(
        set -e
        cd /var/tmp
        echo data > /etc/opt/BRAMQEL/precious
        su visitor -c 'echo x > qelbackup.visitor.cpio'
        ln -s /etc/opt/BRAMQEL/precious qelbackup.link.cpio
        ln /etc/opt/BRAMQEL/precious qelbackup.hard.cpio
        mkdir -p deeper && echo x > deeper/qelbackup.deep.cpio
        echo x > /tmp/qelbackup.elsewhere.cpio
        echo x > qelbackup.open.cpio && chmod 666 qelbackup.open.cpio
        echo x > notabackup.cpio)")
                    .ok());
    // The last would hold up all the others.
    for (const char* path : {"/var/tmp/qelbackup.visitor.cpio", "/var/tmp/qelbackup.link.cpio",
                             "/var/tmp/qelbackup.hard.cpio", "/var/tmp/deeper/qelbackup.deep.cpio",
                             "/var/tmp/../../tmp/qelbackup.elsewhere.cpio", "/var/tmp/qelbackup.open.cpio",
                             "/var/tmp/notabackup.cpio", "/etc/opt/BRAMQEL/precious", "/dev/zero"}) {
        EXPECT_EQ(rpc(sc1, to(sc0) + "9 " + path), NOT_AN_ARCHIVE) << path;
        EXPECT_TRUE(sc0.shell(std::string("test -e ") + path).ok()) << path << " was removed";
    }
    EXPECT_EQ(sc0.read("/etc/opt/BRAMQEL/precious"), "data\n");
    EXPECT_EQ(rpc(sc1, to(sc0) + "5 /none"), "RPC: Success 0");
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(PeerTrust, TheSpareStillRestoresTheMainsBackup) {
    ASSERT_TRUE(up());
    sc0.write("/etc/opt/BRAMQEL/kept", "from the main\n");
    const Outcome backup = sc0.probe({"backup"});
    ASSERT_THAT(backup.out, HasSubstr("status=0")) << backup;
    EXPECT_EQ(sc1.read("/etc/opt/BRAMQEL/kept"), "from the main\n");
    EXPECT_TRUE(sc1.shell("! ls /var/tmp/qelbackup.*.cpio").ok());
    EXPECT_TRUE(sc0.shell("! ls /var/tmp/qelbackup.*.cpio").ok());
}

// Two mains meet once I2 is mended. One pushed its switch to the other, which took it: failover came back
// on, though the takeover had switched it off and nobody had switched it on.
TEST_F(PeerTrust, AMainKeepsItsOwnActivationWhenAnotherMainAppears) {
    waive(Rule::OneMain);
    waive(Rule::FloatingAddressOnMain);
    sc0.setEnvironment("QELLOGGER_LEVEL", "DEBUG");
    ASSERT_TRUE(up());
    breakPart("i2");
    breakPart("heartbeat");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    ASSERT_TRUE(sc1.exists(DEACTIVATION_MARKER));
    // The old main is reset, sees no main through either path, and becomes one again.
    ASSERT_TRUE(sc0.waitForBoots(2));
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    ASSERT_FALSE(sc0.exists(DEACTIVATION_MARKER));

    const int switchedOn = sc1.timesLogged("Failover is on");
    const int switchedOff = sc0.timesLogged("Failover deactivated");
    repair("i2");
    ASSERT_TRUE(sc0.waitForLog("The spare SC is UP"));
    const int passes = sc0.timesLogged("Started I2 net test");
    ASSERT_TRUE(sc0.waitForLog("Started I2 net test", passes + 3));

    EXPECT_EQ(sc0.role(), "MAIN");
    EXPECT_EQ(sc1.role(), "MAIN");
    EXPECT_TRUE(sc1.exists(DEACTIVATION_MARKER));
    EXPECT_FALSE(sc0.exists(DEACTIVATION_MARKER));
    EXPECT_EQ(sc1.timesLogged("Failover is on"), switchedOn);
    EXPECT_EQ(sc0.timesLogged("Failover deactivated"), switchedOff);
}

// The daemon calls from privileged ports, as rcp does. A port that it left in TIME_WAIT would be out of
// rcp's reach for a minute, and a few thousand calls made rcp fail with "All ports in use".
TEST_F(PeerTrust, ThousandsOfPeerCallsLeaveRcpItsPorts) {
    ASSERT_TRUE(up());
    constexpr int CALLS = 3000;
    std::ostringstream verbs;
    for (int call = 1; call < CALLS; ++call) verbs << "versions -- ";
    verbs << "versions";
    const Outcome asked = sc0.shell("probe " + verbs.str() + " | grep -c 'status=0'");
    EXPECT_EQ(asked.out, std::to_string(CALLS) + "\n") << asked.err;

    const std::string parked = sc0.shell(
                                      "ss -Htan state time-wait | awk '{ split($3, a, \":\"); "
                                      "if (a[2] < 1024) n++ } END { print n + 0 }'")
                                   .out;
    EXPECT_EQ(parked, "0\n");
    sc1.write("/tmp/copied", "x");
    const Outcome copied = sc0.run({"rcp", "sc1-i2:/tmp/copied", "/tmp/copied"});
    EXPECT_TRUE(copied.ok()) << copied;
    EXPECT_EQ(sc0.read("/tmp/copied"), "x");
}

// Every call to the peer asked the peer's port mapper first, and that serves one request at a time. A user
// on either controller who jammed it made the I2 test fail on both, and the spare emptied its checkpoints.
TEST_F(PeerTrust, AJammedPortMapperIsNotALostI2Network) {
    setEnvironment("QELLOGGER_LEVEL", "DEBUG");
    ASSERT_TRUE(up());
    sc1.write(CHECKPOINT_FILE, "kept");
    std::vector<std::future<Outcome>> attacks;
    for (const Controller* from : {&sc0, &sc1}) {
        const std::string target = peerOf(*from).i2Address();
        attacks.push_back(
            from->start({"rawcall", "jam", target, "111", "200", "5000"}, {.user = ORDINARY_USER}));
    }
    for (const Controller* sc : {&sc0, &sc1}) {
        ASSERT_TRUE(waitUntil("the port mapper of " + sc->name() + " to be jammed", [&] {
            return !peerOf(*sc).shell("timeout 2 rpcinfo -p " + sc->i2Address()).ok();
        }));
    }

    for (const Controller* sc : {&sc0, &sc1}) {
        const int passes = sc->timesLogged("Started I2 net test");
        EXPECT_TRUE(sc->waitForLog("Started I2 net test", passes + 4));
    }
    const std::string marker = "/var/opt/BRAMQEL/data/.failover/local/qeldata.stale";
    EXPECT_FALSE(sc0.exists(marker));
    EXPECT_FALSE(sc1.exists(marker));
    EXPECT_EQ(sc1.read(CHECKPOINT_FILE), "kept");
    EXPECT_THAT(command({"status"}).out, Not(HasSubstr("not ready")));

    for (const Controller* sc : {&sc0, &sc1}) sc->signal("rawcall", SIGKILL);
}

// A daemon that started again took another port, which the peer could learn only from the port mapper. With
// that jammed by anybody who reaches it (a user on either controller, any host on either network), the MAIN
// never found its spare again, and failover stayed disabled.
TEST_F(PeerTrust, ADaemonThatStartsAgainIsFoundWhileThePortMapperIsJammed) {
    sc0.setEnvironment("QELLOGGER_LEVEL", "DEBUG");
    ASSERT_TRUE(up());
    std::vector<std::future<Outcome>> attacks;
    for (const Controller* from : {&sc0, &sc1}) {
        attacks.push_back(from->start({"rawcall", "jam", peerOf(*from).i2Address(), "111", "200", "5000"},
                                      {.user = ORDINARY_USER}));
    }
    for (const Controller* sc : {&sc0, &sc1}) {
        ASSERT_TRUE(waitUntil("the port mapper of " + sc->name() + " to be jammed", [&] {
            return !peerOf(*sc).shell("timeout 2 rpcinfo -p " + sc->i2Address()).ok();
        }));
    }

    const int started = sc1.timesLogged("SC configured as Spare");
    const int failed = sc1.timesLogged("The I2 network test FAILED");
    sc1.signal("kest", SIGKILL);
    ASSERT_TRUE(sc1.waitForLog("SC configured as Spare", started + 1));
    const int passes = sc0.timesLogged("Started I2 net test");
    ASSERT_TRUE(sc0.waitForLog("Started I2 net test", passes + 5));
    // The spare would have dropped its checkpoints.
    EXPECT_EQ(sc1.timesLogged("The I2 network test FAILED"), failed);
    EXPECT_TRUE(waitUntilReady());
    EXPECT_EQ(sc0.role(), "MAIN");
    EXPECT_EQ(sc1.role(), "SPARE");

    // A slow machine may take the jams to their time limit before this; whatever is left ends here.
    for (const Controller* sc : {&sc0, &sc1}) sc->run({"pkill", "-KILL", "-x", "rawcall"});
}

// While the program was not registered on the spare (its daemon starting again), a user there could register
// it at a port of his own; the main, finding its daemon silent, asked the port mapper and sent that user its
// calls, from a privileged port, and would have taken his answers for the spare's.
TEST_F(PeerTrust, AUserWhoRegistersTheProgramGetsNoCallOfThePeer) {
    sc0.setEnvironment("QELLOGGER_LEVEL", "DEBUG");
    ASSERT_TRUE(up());
    const std::string posed = "/tmp/rawcall-posed";
    sc1.signal("kest", SIGSTOP);
    ASSERT_TRUE(sc1.shell("rpcinfo -d 824377344 1").ok());
    auto poser = sc1.start({"sh", "-c", "exec rawcall pose > " + posed}, {.user = ORDINARY_USER});
    ASSERT_TRUE(waitUntil("the user has registered the program",
                          [&] { return sc1.read(posed).find("registered") != std::string::npos; }));

    const int passes = sc0.timesLogged("Started I2 net test");
    ASSERT_TRUE(sc0.waitForLog("Started I2 net test", passes + 3));
    EXPECT_THAT(sc1.read(posed), Not(HasSubstr("called")));
    sc1.signal("rawcall", SIGKILL);
    sc1.signal("kest", SIGCONT);
    EXPECT_TRUE(waitUntilReady());
    EXPECT_EQ(sc0.role(), "MAIN");
}

// Idle connections to the peer program, from any user or host, were all kept, with their buffers, and not
// given back even once they were closed: 2 GB after 22,000.
TEST_F(PeerTrust, StrangersConnectionsAreNotKept) {
    ASSERT_TRUE(up());
    const std::string port =
        sc0.shell(std::string("rpcinfo -p | awk '$1 == ") + PROGRAM + " && $3 == \"tcp\" { print $4 }'").out;
    ASSERT_FALSE(port.empty());
    const auto [descriptors, kilobytes] = holdingsOf(sc0);

    // A user of the peer comes from the peer's address, but not from a privileged port; a user of the main
    // from neither.
    constexpr int COUNT = 5000;
    std::vector<std::future<Outcome>> holders;
    for (const Controller* from : {&sc0, &sc1}) {
        holders.push_back(from->start(
            {"rawcall", "idle", sc0.i2Address(), port.substr(0, port.size() - 1), std::to_string(COUNT)},
            {.user = ORDINARY_USER}));
    }
    for (const Controller* sc : {&sc0, &sc1}) {
        ASSERT_TRUE(waitUntil("the connections from " + sc->name() + " are open", [&] {
            const std::string held = sc->shell("ls /proc/$(pgrep -x rawcall)/fd | wc -l").out;
            return std::stoi("0" + held) > COUNT;
        }));
    }
    const auto [heldDescriptors, heldKilobytes] = holdingsOf(sc0);
    EXPECT_LT(heldDescriptors, descriptors + 100);
    EXPECT_TRUE(waitUntilReady());

    for (const Controller* sc : {&sc0, &sc1}) sc->signal("rawcall", SIGKILL);
    holders.clear();
    EXPECT_TRUE(waitUntil("what was held is given back",
                          [&] {
                              const auto [nowDescriptors, nowKilobytes] = holdingsOf(sc0);
                              return nowDescriptors <= descriptors + 10 &&
                                     nowKilobytes <= kilobytes + 8 * 1024;
                          }))
        << descriptors << " descriptors and " << kilobytes << " kB before, " << heldDescriptors << " and "
        << heldKilobytes << " while held, " << holdingsOf(sc0).first << " and " << holdingsOf(sc0).second
        << " after";
}

}  // namespace
}  // namespace test
