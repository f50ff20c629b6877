// The main gives up its role, or may not.

#include <chrono>
#include <csignal>
#include <thread>

#include <libKEST/fmshare.h>
#include <libQELMsg/Messages.h>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string refusal(int message) { return "status=8 message=" + std::to_string(message); }

class Failover : public Scenario {
protected:
    void expectHandOver(const Controller& from, const std::string& reason) {
        const Controller& to = peerOf(from);
        ASSERT_TRUE(to.waitForLog("(current Main) has a fault - " + reason + "\n"));
        ASSERT_TRUE(to.waitForRole("MAIN"));
        EXPECT_TRUE(to.hasFloatingAddress());
        EXPECT_THAT(from.log(), HasSubstr("faults on the main SC: " + reason + "\n"));
        EXPECT_THAT(journal(), HasSubstr(from.name() + " olm failover " + reason + "\n"));
        EXPECT_THAT(journal(), HasSubstr(from.name() + " halt\n"));
    }
};

TEST_F(Failover, ForcedOneMovesTheRoleAndAfterActivationMovesItBack) {
    ASSERT_TRUE(up());
    for (const Controller* main : {&sc0, &sc1}) {
        const Controller& spare = peerOf(*main);
        ASSERT_TRUE(failOver());
        ASSERT_NO_FATAL_FAILURE(expectHandOver(*main, "Forced Failover"));
        EXPECT_THAT(journal(), HasSubstr("tork clock-source " + spare.name()));

        ASSERT_TRUE(main->waitForRole("SPARE"));
        EXPECT_THAT(spare.probe({"force"}).out, HasSubstr(refusal(FAILOVER_IS_OFF)));
        ASSERT_TRUE(reactivate());
    }
}

struct Trigger {
    const char* name;
    const char* fault;
    const char* reason;
};

class Triggered : public Failover, public testing::WithParamInterface<Trigger> {};

TEST_P(Triggered, FaultMovesTheRoleAndIsNamed) {
    ASSERT_TRUE(up());
    sc0.breakPart(GetParam().fault);
    ASSERT_NO_FATAL_FAILURE(expectHandOver(sc0, GetParam().reason));

    sc0.repair(GetParam().fault);
    EXPECT_TRUE(reactivate());
}

INSTANTIATE_TEST_SUITE_P(Failover, Triggered,
                         testing::Values(Trigger{"Disk", "disk", "Low Disk Space"},
                                         Trigger{"Memory", "memory", "Low System Memory"},
                                         Trigger{"ConsoleBus", "console-bus", "Console Bus Failure"},
                                         Trigger{"Clock", "clock", "Clock Failure"},
                                         Trigger{"ExternalNet", "external-net", "External Network Failure"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Failover, DaemonThatCannotBeRestartedMovesTheRole) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("sed -i 's|^plov:.*|plov:0:/bin/false|' " + WIX_START_FILE).ok());
    sc0.signal("plov", SIGKILL);
    expectHandOver(sc0, "QEL Daemon Start/Restart Failure");
}

TEST_F(Failover, UnfitSpareBlocksItUntilItIsFitAgain) {
    ASSERT_TRUE(up());
    sc1.breakPart("memory");
    ASSERT_TRUE(sc0.waitForLog("failed state because of the following fault(s): Low System Memory"));
    const Outcome status = command({"status"});
    EXPECT_FALSE(status.ok());
    EXPECT_THAT(status.out, HasSubstr("Low System Memory"));
    EXPECT_THAT(sc0.probe({"force"}).out, HasSubstr(refusal(FAILOVER_IS_DISABLED)));

    sc0.breakPart("external-net");
    ASSERT_TRUE(sc0.waitForLog("following faults on the spare SC: Low System Memory", 2));
    EXPECT_EQ(sc0.role(), "MAIN");
    EXPECT_EQ(chassis().state().manualClockOverride, qel::YES);

    sc1.repair("memory");
    expectHandOver(sc0, "External Network Failure");
}

TEST_F(Failover, MainWithoutI2HandsOverByStoppingItsHeartbeat) {
    sc1.configure("HEARTBEAT_INTERVAL", "10");
    ASSERT_TRUE(up());
    breakPart("i2");
    ASSERT_TRUE(waitForAnswer(sc0, "status", "i2=FAILED"));
    sc0.breakPart("external-net");

    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_THAT(sc0.log(), HasSubstr("Attempting an SOS failover"));
    EXPECT_THAT(sc1.log(), HasSubstr("remote SC is unresponsive or down"));
    EXPECT_TRUE(sc0.waitForBoots(2));
}

TEST_F(Failover, SpareWhoseI2WorksStillNoticesAnSosFailover) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.probe({"inject", std::to_string(fmshare::I2NET_TEST)}).ok());
    ASSERT_TRUE(waitForAnswer(sc0, "status", "role=MAIN clock=PASSED i2=FAILED"));
    ASSERT_TRUE(sc0.probe({"inject", std::to_string(fmshare::LOCAL_CLOCK_TEST)}).ok());

    ASSERT_TRUE(sc0.waitForLog("Attempting an SOS failover"));
    EXPECT_TRUE(sc1.waitForRole("MAIN"));
}

// A failover asked while the spare boots after a reset, with I2 back but the main's I2 test not yet run
// again: a main that handed over by stopping its heartbeat left the pair without a main, as the booting
// spare had just seen the heartbeat and configured itself as spare, and nothing told it of the failover.
TEST_F(Failover, AskedWhileTheSpareBootsLeavesAMain) {
    ASSERT_TRUE(up());
    breakPart("i2");
    ASSERT_TRUE(waitForAnswer(sc0, "status", "i2=FAILED"));
    sc1.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    repair("i2");
    std::this_thread::sleep_for(std::chrono::milliseconds(380));
    const Outcome forced = sc0.probe({"force"});
    EXPECT_TRUE(forced.ok() || forced.out.find(refusal(FAILOVER_IS_DISABLED)) != std::string::npos)
        << forced.out;
    EXPECT_TRUE(waitUntil("one controller is MAIN and the other SPARE", [&] {
        const std::string one = sc0.role(), other = sc1.role();
        return (one == "MAIN" && other == "SPARE") || (one == "SPARE" && other == "MAIN");
    }));
}

// The spare reset while the main, without I2, waits to stop its heartbeat: booting, it saw the heartbeat
// and configured itself as spare, and no main asked it for its status again, so its clocks' phase lock
// stayed unknown, and a spare that does not know it is locked is not fit to take over.
TEST_F(Failover, SpareResetDuringOneWithoutI2TakesOverOnceBooted) {
    ASSERT_TRUE(up());
    breakPart("i2");
    ASSERT_TRUE(waitForAnswer(sc0, "status", "i2=FAILED"));
    auto forced = sc0.start({"probe", "force"});
    ASSERT_TRUE(sc0.waitForLog("Attempting an SOS failover"));
    sc1.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    repair("i2");
    EXPECT_TRUE(forced.get().ok());
    EXPECT_TRUE(sc1.waitForRole("MAIN"));
}

TEST_F(Failover, SpareAsksADisabledMainForItsRoleOnlyWhenItsStatusChanges) {
    sc1.setEnvironment("QELLOGGER_LEVEL", "INFO");
    ASSERT_TRUE(up());
    sc1.breakPart("clock");
    ASSERT_TRUE(waitForAnswer(sc0, "state", "enabled=NO"));

    constexpr const char* ASKED = "Remote status retrieved, role is 2";
    const auto& beats = chassis().controller(0).heartbeatsReceived;
    ASSERT_TRUE(waitUntil("10 s have gone by", [&, wanted = beats + 10] { return beats >= wanted; }));
    const int before = sc1.timesLogged(ASKED);
    ASSERT_TRUE(waitUntil("60 s more have gone by", [&, wanted = beats + 60] { return beats >= wanted; }));
    EXPECT_LE(sc1.timesLogged(ASKED) - before, 3);
}

TEST_F(Failover, OneThatCannotReachTheSpareIsMadeGoodByActivation) {
    bePatientWithHeartbeats(sc1);
    ASSERT_TRUE(up());

    // With its I2 test switched off, the main goes on believing in the network.
    sc0.configure("I2_NET_TEST_INTERVAL", "0");
    sc0.configure("AVAIL_SYS_MEMORY_THRESHOLD", "12345");
    sc0.signal("kest", SIGHUP);
    ASSERT_TRUE(waitForAnswer(sc0, "status", "threshold=12345"));
    breakPart("i2");
    EXPECT_THAT(sc0.probe({"force"}).out, HasSubstr(refusal(RPC_CLIENT_CREATE_FAILED)));
    EXPECT_THAT(sc0.probe({"state"}).out, HasSubstr("enabled=NO"));

    repair("i2");
    sc0.configure("I2_NET_TEST_INTERVAL", "1");
    sc0.signal("kest", SIGHUP);
    ASSERT_TRUE(waitUntil("the pair is ready",
                          [&] { return command({"activate"}).ok() && command({"status"}).ok(); }));
    const auto& heartbeats = chassis().controller(1).heartbeatsReceived;
    EXPECT_TRUE(
        waitUntil("the main beats again", [&, wanted = heartbeats + 5] { return heartbeats >= wanted; }));
}

using Activation = Scenario;

TEST_F(Activation, DeactivationReachesTheSpareAndSurvivesAReboot) {
    ASSERT_TRUE(up());
    EXPECT_THAT(sc1.probe({"deactivate"}).out, HasSubstr("status=9"));
    EXPECT_THAT(sc1.probe({"force"}).out, HasSubstr("status=9"));
    EXPECT_FALSE(sc1.exists(DEACTIVATION_MARKER));

    ASSERT_TRUE(command({"deactivate"}).ok());
    EXPECT_THAT(sc1.probe({"state"}).out, HasSubstr("activated=NO enabled=NO"));
    sc0.reset();
    ASSERT_TRUE(sc0.waitForLog("SC configured as Main", 2));
    EXPECT_THAT(sc0.probe({"state"}).out, HasSubstr("activated=NO enabled=NO"));
    EXPECT_THAT(journal(), Not(HasSubstr("sc1 tork role becoming-main")));

    ASSERT_TRUE(sc1.run({"rm", DEACTIVATION_MARKER}).ok());
    sc1.reset();
    ASSERT_TRUE(sc1.waitForLog("SC configured as Spare", 2));
    EXPECT_TRUE(sc1.exists(DEACTIVATION_MARKER)) << "a spare that starts follows its main";

    ASSERT_TRUE(reactivate());
    sc0.breakPart("power");
    EXPECT_TRUE(sc1.waitForRole("MAIN")) << "the pair was said to be ready";
}

TEST_F(Activation, SpareThatBecameUnfitMeanwhileIsReportedAndTheClocksArePinned) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(command({"deactivate"}).ok());
    sc1.breakPart("memory");
    const int reports = sc0.timesLogged("failed state because of");
    ASSERT_TRUE(command({"activate"}).ok());

    ASSERT_TRUE(sc0.waitForLog("failed state because of", reports + 1));
    EXPECT_TRUE(waitUntil("the clock sources stay where they are",
                          [&] { return chassis().state().manualClockOverride == qel::YES; }));
}

TEST_F(Activation, SwitchThatTheSpareMissedReachesItWhenI2IsBack) {
    bePatientWithHeartbeats(sc1);
    ASSERT_TRUE(up());
    for (const bool activate : {false, true}) {
        breakPart("i2");
        ASSERT_TRUE(sc0.probe({activate ? "activate" : "deactivate"}).ok());
        EXPECT_EQ(sc1.exists(DEACTIVATION_MARKER), activate);
        EXPECT_THAT(sc0.probe({"state"}).out, HasSubstr("enabled=NO"));

        repair("i2");
        ASSERT_TRUE(waitForAnswer(sc1, "state", activate ? "activated=YES" : "activated=NO"));
    }
    EXPECT_TRUE(waitUntilReady());
}

}  // namespace
}  // namespace test
