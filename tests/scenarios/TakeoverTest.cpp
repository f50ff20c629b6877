// The spare takes the main role unasked, or must not.

#include <csignal>

#include <libKEST/fmshare.h>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

using Takeover = Scenario;

TEST_F(Takeover, SpareTakesOverWhenMainLosesPower) {
    ASSERT_TRUE(up());
    sc0.breakPart("power");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_TRUE(sc1.hasFloatingAddress());
    EXPECT_THAT(journal(),
                HasSubstr("sc1 olm takeover taking over main role - remote SC is down/unresponsive"));
    EXPECT_THAT(sc1.probe({"state"}).out, HasSubstr("activated=NO"));

    sc0.repair("power");
    ASSERT_TRUE(reactivate());
    sc1.breakPart("power");
    EXPECT_TRUE(sc0.waitForRole("MAIN"));
}

TEST_F(Takeover, FrozenMainIsResetAndComesBackAsSpare) {
    ASSERT_TRUE(up());
    sc0.breakPart("freeze");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_THAT(sc1.log(), HasSubstr("Reset the remote SC"));
    ASSERT_TRUE(reactivate());
    EXPECT_EQ(sc0.boots(), 2);
}

TEST_F(Takeover, LossOfI2AloneMovesNothing) {
    bePatientWithHeartbeats(sc1);
    ASSERT_TRUE(up());
    for (const int outage : {1, 2}) {
        const int polls = sc1.timesLogged("Heartbeat interrupt detected");
        breakPart("i2");
        ASSERT_TRUE(sc1.waitForLog("Heartbeat interrupt detected", polls + 4));
        EXPECT_EQ(sc1.timesLogged("Lost network communication with main SC"), outage);

        repair("i2");
        ASSERT_TRUE(waitForStatusExchanges(*this, sc1, 8));
    }
    EXPECT_TRUE(waitUntilReady());
    EXPECT_THAT(journal(), Not(HasSubstr("sc1 tork role becoming-main")));
}

// With an interval of 0 the spare would report no heartbeat without looking for one, and reset its main.
TEST_F(Takeover, HeartbeatIntervalOf0IsRefusedOnSighupAndLossOfI2StillMovesNothing) {
    bePatientWithHeartbeats(sc1);
    ASSERT_TRUE(up());
    sc1.configure("HEARTBEAT_INTERVAL", "0");
    sc1.signal("kest", SIGHUP);
    ASSERT_TRUE(sc1.waitForLog("error reading HEARTBEAT_INTERVAL value."));

    const int polls = sc1.timesLogged("Heartbeat interrupt detected");
    breakPart("i2");
    ASSERT_TRUE(sc1.waitForLog("Heartbeat interrupt detected", polls + 2));
    EXPECT_THAT(journal(), Not(HasSubstr("sc1 tork role becoming-main")));
    EXPECT_EQ(sc0.boots(), 1);
    repair("i2");
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Takeover, LossOfTheHeartbeatAloneMovesNothing) {
    ASSERT_TRUE(up());
    breakPart("heartbeat");
    ASSERT_TRUE(waitForStatusExchanges(*this, sc1, 8));
    EXPECT_TRUE(command({"status"}).ok());
    EXPECT_THAT(journal(), Not(HasSubstr("sc1 tork role becoming-main")));
}

TEST_F(Takeover, TimerMakesGoodACallThatNeverComes) {
    setSpeed(40);
    ASSERT_TRUE(up());

    // The main will start the spare's timer, and then hang in giving up its address.
    sc0.signal("rusk", SIGSTOP);
    const auto forced = sc0.start({"probe", "force"});
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_EQ(sc1.timesLogged("has a fault - Forced Failover (takeover timer expired)"), 1);
    EXPECT_TRUE(reactivate());
}

TEST_F(Takeover, TimerSparesAMainThatHasStartedAnew) {
    setSpeed(20);
    bePatientWithHeartbeats(sc1);
    sc1.configure("FAILOVER_RPC_TIMEOUT", "10000");
    ASSERT_TRUE(up());

    sc0.signal("rusk", SIGSTOP);
    const auto forced = sc0.start({"probe", "force"});
    ASSERT_TRUE(waitForJournal("sc0 wix role spare"));
    // The timer cannot strike while its controller is frozen, however long the other takes to boot.
    sc1.breakPart("freeze");
    sc0.reset();
    ASSERT_TRUE(sc0.waitForLog("SC configured as Main", 2));
    sc1.repair("freeze");

    ASSERT_TRUE(sc1.waitForLog("the remote SC has the main role again"));
    ASSERT_TRUE(waitUntilReady());
    EXPECT_THAT(journal(), Not(HasSubstr("sc1 tork role becoming-main")));
}

TEST_F(Takeover, TimerOfAMainLostInMidFailoverSparesItsSuccessor) {
    // At this speed the timer gives the spare time to find the main lost, however slow the build.
    ASSERT_TRUE(up());

    // The main starts the spare's timer, hangs in giving up its address, and then loses power.
    sc0.signal("rusk", SIGSTOP);
    const auto forced = sc0.start({"probe", "force"});
    ASSERT_TRUE(waitForJournal("sc0 wix role spare"));
    sc0.breakPart("power");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    ASSERT_EQ(sc1.timesLogged("Forced Failover (takeover timer expired)"), 0) << "the timer took over itself";
    sc0.repair("power");
    ASSERT_TRUE(reactivate());

    // The main beats once a second: the timer would have struck by now, had the takeover left it running.
    const auto& beats = chassis().controller(0).heartbeatsReceived;
    ASSERT_TRUE(waitUntil("320 s have gone by", [&, wanted = beats + 320] { return beats >= wanted; }));
    EXPECT_EQ(sc1.timesLogged("Forced Failover (takeover timer expired)"), 0);
    EXPECT_EQ(sc0.boots(), 2);
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Takeover, TimerThatHasFiredBeginsNoSecondWait) {
    ASSERT_TRUE(up());
    const auto startTimer = [&] { return sc0.shell("rawcall rpc sc1-i2 tcp 4").out; };
    constexpr const char* FIRED = "the remote SC has the main role again";

    ASSERT_EQ(startTimer(), "RPC: Success");
    ASSERT_TRUE(sc1.waitForLog(FIRED));
    ASSERT_EQ(startTimer(), "RPC: Success");

    // The main beats once a second: a second wait would have ended by now.
    const auto& beats = chassis().controller(0).heartbeatsReceived;
    ASSERT_TRUE(waitUntil("320 s have gone by", [&, wanted = beats + 320] { return beats >= wanted; }));
    EXPECT_EQ(sc1.timesLogged(FIRED), 1);
    EXPECT_EQ(sc0.role(), "MAIN");
}

// The main says that it fails over, though the spare's timer has fired before and does not run again.
TEST_F(Takeover, FailoverAfterTheTimerHasFiredIsTheOneAskedFor) {
    ASSERT_TRUE(up());
    ASSERT_EQ(sc0.shell("rawcall rpc sc1-i2 tcp 4").out, "RPC: Success");
    ASSERT_TRUE(sc1.waitForLog("the remote SC has the main role again"));

    // Large enough that a spare that halts the main as soon as it gives up its role cuts it short.
    const std::string last = "/var/opt/BRAMQEL/data/shared/last";
    ASSERT_TRUE(sc0.shell("head -c 40M /dev/urandom >/last && mv /last " + last).ok());
    const std::string written = sc0.shell("md5sum <" + last).out;
    ASSERT_TRUE(failOver());
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_EQ(sc1.timesLogged("(current Main) has a fault - Forced Failover\n"), 1);
    EXPECT_EQ(sc1.timesLogged("remote SC is unresponsive or down"), 0);
    EXPECT_EQ(sc1.shell("md5sum <" + last).out, written);
}

TEST_F(Takeover, SlowOneKeepsItsCheckpointsAndGetsNoRival) {
    ASSERT_TRUE(up());
    bePatientWithHeartbeats(sc0);
    sc1.write(CHECKPOINT_FILE, "acknowledged");

    // The new main will hang in configuring its address, and meanwhile find I2 down.
    sc1.signal("rusk", SIGSTOP);
    sc0.probe({"force"});
    ASSERT_TRUE(waitForJournal("sc1 wix role becoming-main"));
    ASSERT_TRUE(sc1.probe({"inject", std::to_string(fmshare::I2NET_TEST)}).ok());
    ASSERT_TRUE(sc1.waitForLog("The I2 network test FAILED"));
    ASSERT_TRUE(sc0.waitForRole("SPARE"));

    sc1.signal("rusk", SIGCONT);
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_EQ(sc1.read(CHECKPOINT_FILE), "acknowledged");
}

}  // namespace
}  // namespace test
