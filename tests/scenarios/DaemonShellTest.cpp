// With sanitizers GCC 12 takes parts of <regex> for uninitialised.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

#include "scenarios/fixture/Scenario.h"

using test::Controller;
using test::waitUntil;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string START_FILE = "/etc/opt/BRAMQEL/QEL1.1/startup/wix_start";
const std::string SETTINGS = "/etc/opt/BRAMQEL/QEL1.1/config/kest.cf";
const std::vector<std::string> DAEMON{"setpriv", "--ruid=qel-kest", "/opt/BRAMQEL/bin/kest"};

void edit(const Controller& sc, const std::string& path, const char* pattern, const char* replacement) {
    sc.write(path, std::regex_replace(sc.read(path), std::regex(pattern), replacement));
}

void bootWithoutTheDaemon(const Controller& sc) {
    edit(sc, START_FILE, "\nkest:.*", "");
    sc.boot();
}

std::string rpc(const Controller& from, const std::string& call) {
    const test::Outcome outcome = from.shell("rawcall rpc " + call);
    return outcome.out + outcome.err;
}

using DaemonShell = test::Scenario;

TEST_F(DaemonShell, RefusesTheWrongUserASecondDaemonAndBadSettings) {
    bootWithoutTheDaemon(sc1);
    ASSERT_TRUE(waitForJournal("sc1 started olm"));
    EXPECT_EQ(sc1.run({"/opt/BRAMQEL/bin/kest"}).status, 8594 & 0xff);
    EXPECT_THAT(sc1.log(), HasSubstr("The process is not running as user \"qel-kest\""));
    EXPECT_FALSE(sc1.shell("test -e /var/opt/BRAMQEL/doors/kest").ok());

    sc1.append(SETTINGS, "HEARTBEAT_INTERVAL -1\n");
    EXPECT_EQ(sc1.run(DAEMON).status, 255);
    EXPECT_THAT(sc1.log(),
                HasSubstr("KEST configuration file error error reading HEARTBEAT_INTERVAL value."));

    sc0.boot();
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    EXPECT_EQ(sc0.shell("echo $(ps -o ruser:20=,euser= -C kest)").out, "qel-kest root\n");
    EXPECT_EQ(sc0.run(DAEMON).status, 133);
    EXPECT_THAT(sc0.log(), HasSubstr("failed with path /var/opt/BRAMQEL/doors/kest and ecode=133"));
    EXPECT_EQ(sc0.role(), "MAIN");
}

TEST_F(DaemonShell, WaitsForALateTorkAndRereadsItsSettingsOnSighup) {
    sc0.setEnvironment("QELLOGGER_LEVEL", "INFO");
    edit(sc0, START_FILE, "\ntork:0:", "\ntork:1000000:");
    sc0.boot();
    ASSERT_TRUE(sc0.waitForLog("polling for tork...", 2));
    sc0.signal("kest", SIGHUP);
    ASSERT_TRUE(sc0.waitForLog("Received SigHUP signal. reread kest.cf"));

    sc0.signal("wix", SIGHUP);
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    sc0.configure("AVAIL_SYS_MEMORY_THRESHOLD", "4321");
    sc0.signal("kest", SIGHUP);
    EXPECT_TRUE(waitUntil("the new threshold is in use", [&] {
        return sc0.probe({"status"}).out.find("threshold=4321") != std::string::npos;
    }));
    EXPECT_THAT(journal(), testing::Not(HasSubstr("exited kest")));
}

TEST_F(DaemonShell, NeverMakesASeventeenthDoorThread) {
    sc0.setEnvironment("QELLOGGER_LEVEL", "DEBUG");
    sc0.boot();
    ASSERT_TRUE(sc0.waitForRole("MAIN"));

    EXPECT_TRUE(sc0.run({"rawcall", "flood", "40", "5"}).ok());

    EXPECT_TRUE(sc0.waitForRole("MAIN"));
    EXPECT_EQ(sc0.shell("cat /proc/$(pgrep -ox kest)/task/*/comm | grep -cx kest-door").out, "16\n");
}

struct Holdings {
    int descriptors = 0;
    int threads = 0;

    bool operator==(const Holdings&) const = default;
    bool fitsIn(const Holdings& other) const {
        return descriptors <= other.descriptors && threads <= other.threads;
    }
};

std::ostream& operator<<(std::ostream& stream, const Holdings& holdings) {
    return stream << holdings.descriptors << " descriptors, " << holdings.threads << " threads";
}

Holdings holdingsOfKest(const Controller& sc) {
    const std::string counted =
        sc.shell("cd /proc/$(pgrep -ox kest) && ls fd | wc -l && ls task | wc -l").out;
    std::istringstream numbers(counted);
    Holdings holdings;
    numbers >> holdings.descriptors >> holdings.threads;
    return holdings;
}

// The daemon's own work comes and goes: a reading stands once it has stayed the same for a while.
Holdings steadyHoldingsOfKest(const Controller& sc) {
    constexpr int SAME_READINGS = 3;
    Holdings last = holdingsOfKest(sc);
    for (int same = 1, tries = 0; same < SAME_READINGS && tries < 30; ++tries) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Holdings now = holdingsOfKest(sc);
        same = now == last ? same + 1 : 1;
        last = now;
    }
    return last;
}

// A user with a role may hold idle connections and parked heartbeats, but never what the daemon needs.
TEST_F(DaemonShell, StaysMainThroughTheIdleConnectionsAndParkedHeartbeatsOfAUser) {
    constexpr int ATTACKERS = 6;
    constexpr int PARKED = 24;
    constexpr auto ATTACK = std::chrono::seconds(60);
    ASSERT_TRUE(up());
    // The door's pool grows with the calls that come at once, up to its bound, and keeps its threads:
    // at its bound before the reading, it cannot pass for what the attack leaves behind.
    ASSERT_TRUE(sc0.run({"rawcall", "flood", "40", "5"}).ok());
    const Holdings before = steadyHoldingsOfKest(sc0);

    // The heartbeats first. A parked call holds nothing of the daemon: its client keeps its connection
    // and watches the daemon's process.
    auto parked = sc0.start({"rawcall", "park", std::to_string(PARKED)}, {.user = test::ADMIN_USER});
    EXPECT_TRUE(waitUntil("the heartbeats are parked", [&] {
        const std::string watched = sc0.shell("ls -l /proc/$(pgrep -x -u " + std::string(test::ADMIN_USER) +
                                              " rawcall)/fd | grep -c pidfd")
                                        .out;
        return std::atoi(watched.c_str()) >= PARKED;
    }));
    std::string attack;
    for (int i = 0; i < ATTACKERS; ++i) attack += "rawcall hold 5000 & ";
    auto attackers = sc0.start({"bash", "-c", attack + "wait"}, {.user = test::ADMIN_USER});
    const auto end = std::chrono::steady_clock::now() + ATTACK;
    while (std::chrono::steady_clock::now() < end) {
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(sc0.role(), "MAIN");
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_LE(holdingsOfKest(sc0).descriptors, before.descriptors + 1100)
        << "more than the door's share of users";
    EXPECT_FALSE(sc0.probe({"role"}, {.user = test::ORDINARY_USER}).ok());

    sc0.run({"pkill", "-KILL", "-u", test::ADMIN_USER, "-x", "rawcall"});
    attackers.wait();
    parked.wait();
    EXPECT_TRUE(
        waitUntil("kest holds no more than before", [&] { return holdingsOfKest(sc0).fitsIn(before); }))
        << holdingsOfKest(sc0) << " against " << before << " before";
    EXPECT_EQ(sc1.role(), "SPARE");
    EXPECT_EQ(sc0.boots(), 1);
    EXPECT_EQ(sc0.timesLogged("Low Disk Space") + sc0.timesLogged("Low System Memory"), 0);
}

// Each thread keeps its connection while it lives: root's, and a user's, are all answered at once, and
// again later.
TEST_F(DaemonShell, AnswersAHundredThreadsOfRootAndOfAUserAtOnceAndAgainLater) {
    constexpr long PROMPTLY_MS = 500;
    ASSERT_TRUE(up());
    const auto ask = [&](const char* user) {
        return sc0.start({"probe", "roles", "100", "20"}, {.user = user});
    };
    auto ofRoot = ask("root");
    auto ofUser = ask(test::ADMIN_USER);
    for (auto* asked : {&ofRoot, &ofUser}) {
        const test::Outcome outcome = asked->get();
        std::smatch slowest;
        ASSERT_TRUE(outcome.ok()) << outcome;
        ASSERT_TRUE(std::regex_search(outcome.out, slowest, std::regex("slowest=(\\d+) again=(\\d+)")))
            << outcome;
        EXPECT_LT(std::stol(slowest[1]), PROMPTLY_MS) << outcome;
        EXPECT_LT(std::stol(slowest[2]), PROMPTLY_MS) << outcome;
    }
    EXPECT_EQ(sc0.role(), "MAIN");
}

using PeerProgram = test::Scenario;

TEST_F(PeerProgram, AnswersThePeerAsTheProtocolSays) {
    ASSERT_TRUE(up());
    EXPECT_THAT(sc1.shell("rpcinfo -t sc0-i2 824377344 1").out, HasSubstr("ready and waiting"));
    ASSERT_TRUE(sc0.shell("touch -d @1000000 /tmp/file; chown 12:34 /tmp/file").ok());

    const std::vector<std::pair<const char*, const char*>> calls{
        {"5 /tmp/file", "RPC: Success 1000000"},
        {"5 /tmp/missing", "RPC: Success 0"},
        {"6 1", "RPC: Success 0"},
        {"7 18", "RPC: Success 1"},
        {"8 /tmp/file", "RPC: Success 0 12 34"},
        {"9 /tmp/missing", "RPC: Success 8541"},
        {"14", "RPC: Procedure unavailable"},
        {"2 1000000", "RPC: Server can't decode arguments"},
        {"13 work 1000", "RPC: Server can't decode arguments"},
    };
    for (const auto& [call, reply] : calls)
        EXPECT_EQ(rpc(sc1, std::string("sc0-i2 tcp ") + call), reply) << call;

    // "sc0", and the role MAIN.
    EXPECT_THAT(rpc(sc1, "sc0-i2 tcp 12"), StartsWith("RPC: Success 3 1935880192 2 "));
    EXPECT_EQ(sc1.shell("PATIENCE=1 rawcall rpc sc0-i2 tcp 8 /tmp/missing").out, "RPC: Timed out");
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(PeerProgram, RunsNothingForAnybodyElseAndIsNotHeldUpByThem) {
    ASSERT_TRUE(up());
    // Offered on I2 alone; the peer itself is a stranger on the external network.
    const std::string notOffered = "rawcall: RPC: Remote system error - Connection refused\n";
    for (const auto& [from, route] :
         {std::pair{&sc0, "127.0.0.1 tcp"}, {&sc0, "10.1.0.1 tcp"}, {&sc1, "10.1.0.1 tcp"}}) {
        EXPECT_EQ(rpc(*from, route + std::string(" 3")), notOffered) << route;
    }
    for (const char* route : {"127.0.0.1 udp", "::1 tcp6", "::1 udp6"}) {
        EXPECT_EQ(rpc(sc0, route + std::string(" 3")), "rawcall: RPC: Program not registered\n") << route;
    }
    // On I2 root of the main itself is not the peer: its connection is reset as it is accepted.
    for (const char* call : {" 3", " 0"})
        EXPECT_THAT(rpc(sc0, std::string("sc0-i2 tcp") + call), StartsWith("RPC: Unable to"));

    // Half a request of a stranger holds nothing; a blocked server would take 35 s.
    const auto staller = sc0.start({"bash", "-c", R"(
        port=$(rpcinfo -p | awk '$1 == 824377344 && $3 == "tcp" { print $4 }')
        exec 3<>/dev/tcp/10.2.0.1/$port
        printf '\x80\0\0\x40half' >&3
        sleep 10)"});
    EXPECT_EQ(sc1.shell("PATIENCE=5 rawcall rpc sc0-i2 tcp 0").out, "RPC: Success");

    EXPECT_EQ(sc0.boots(), 1);
    EXPECT_EQ(sc0.role(), "MAIN");
}

TEST_F(PeerProgram, ServesUnderAPortMonitorAndEndsWhenIdle) {
    edit(sc0, START_FILE, "\nkest:0:", "\nkest:0:/usr/bin/env rawcall monitor ");
    sc0.boot();
    bootWithoutTheDaemon(sc1);
    EXPECT_TRUE(
        waitUntil("the peer is served", [&] { return rpc(sc1, "sc0-i2 tcp 5 /none") == "RPC: Success 0"; }));
    EXPECT_TRUE(waitForJournal("sc0 exited kest status 0"));
}

}  // namespace
