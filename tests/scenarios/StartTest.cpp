// How a daemon that starts finds its role.

#include <csignal>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

using Start = Scenario;

// The controller that is already up keeps the main role, so the order of the two boots decides
// here, not the controllers' numbers.
TEST_F(Start, LoneControllerBecomesMainAndItsPeerJoinsAsSpare) {
    sc1.boot();
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    EXPECT_TRUE(sc1.hasFloatingAddress());
    ASSERT_TRUE(waitForAnswer(sc1, "faults", "Spare SC is down/unresponsive"));
    EXPECT_THAT(sc1.probe({"versions"}).out, HasSubstr("status=0 message=0 local=1.1 remote=UNKNOWN"));
    EXPECT_THAT(sc1.probe({"status"}).out, HasSubstr("status=0 message=0 phase-locked=NO controllers=1"));

    sc0.boot();
    ASSERT_TRUE(waitUntilReady());
    EXPECT_EQ(sc0.role(), "SPARE");
    EXPECT_EQ(sc1.timesLogged("The spare SC is DOWN"), 1);
    EXPECT_EQ(sc1.timesLogged("The spare SC is UP"), 1);
    EXPECT_THAT(journal(), Not(HasSubstr("reset")));
}

TEST_F(Start, HeartbeatAloneKeepsASecondControllerFromBecomingMain) {
    bePatientWithHeartbeats(sc1);
    // Broken before either boots, so that the heartbeat is the only sign sc1 has of a main.
    breakPart("i2");
    sc0.boot();
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    sc1.boot();
    ASSERT_TRUE(sc1.waitForRole("SPARE"));

    repair("i2");
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Start, I2AloneLeavesOneMainOfTwoThatBootTogether) {
    breakPart("heartbeat");
    sc0.configure("HEARTBEAT_INTERVAL", "5");
    bootBothAtOnce();
    // Names no controller, because either of the two may be the one that yields.
    ASSERT_TRUE(waitForJournal("tork role spare"));
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Start, ControllerWithUnlockedClockLeavesTheMainRoleToItsPeer) {
    chassis().setFault(0, sim::Fault::PhaseLock, true);
    sc0.boot();
    ASSERT_TRUE(sc0.waitForLog("SC configured as Spare"));
    sc1.boot();
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    // Taken once sc1 is main. Three passes of sc0's I2 test then give a beat time to show, and the
    // count must not have moved.
    const auto heartbeatsFromSc0 = chassis().controller(1).heartbeatsReceived.load();
    ASSERT_TRUE(waitForStatusExchanges(*this, sc0, 3));
    EXPECT_EQ(chassis().controller(1).heartbeatsReceived, heartbeatsFromSc0) << "an unfit spare beats";
    ASSERT_TRUE(waitForAnswer(sc1, "faults", "Clocks Not Phase Locked"));

    chassis().setFault(0, sim::Fault::PhaseLock, false);
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Start, RestartedDaemonResumesItsRoleWithoutMovingTheOthers) {
    bePatientWithHeartbeats(sc1);
    ASSERT_TRUE(up());

    sc1.write(CHECKPOINT_FILE, "only here");
    sc1.signal("kest", SIGKILL);
    // The first such line dates from up(). Waiting for the second keeps waitUntilReady from being
    // satisfied by the state before the kill.
    ASSERT_TRUE(sc1.waitForLog("SC configured as Spare", 2));
    ASSERT_TRUE(waitUntilReady());
    EXPECT_TRUE(sc1.exists(CHECKPOINT_FILE))
        << "dropped although I2 never failed, so the main would not send it again";

    sc0.signal("kest", SIGKILL);
    ASSERT_TRUE(sc0.waitForLog("SC configured as Main", 2));
    ASSERT_TRUE(waitUntilReady());
    EXPECT_EQ(sc1.timesLogged("Failover deactivated"), 0);
    EXPECT_TRUE(failOver());
}

TEST_F(Start, MainResetWhileItsSpareIsFrozenTakesItsRoleBack) {
    ASSERT_TRUE(up());
    const int looks = sc0.timesLogged("Checking for SC heartbeat interrupts");
    // The spare's hardware keeps a heartbeat of the main's last life, and the spare answers it as it thaws.
    sc1.breakPart("freeze");
    const auto& beats = chassis().controller(1).heartbeatsReceived;
    // `wanted` is fixed when the lambda is made: at 41 beats it waits for the 42nd.
    ASSERT_TRUE(waitUntil("a heartbeat reached the frozen spare",
                          [&, wanted = beats + 1] { return beats >= wanted; }));
    sc0.reset();
    // The count from before the reset tells this look from earlier ones: after 1 look, it waits
    // for the second. Only then may the spare thaw.
    ASSERT_TRUE(sc0.waitForLog("Checking for SC heartbeat interrupts", looks + 1));
    sc1.repair("freeze");

    // Matches either role, so that a wrong choice fails at the next line instead of running out
    // the wait.
    ASSERT_TRUE(sc0.waitForLog("SC configured as", 2));
    EXPECT_EQ(sc0.role(), "MAIN");
    EXPECT_TRUE(reactivate());
}

// The parameter is the one path on which the controllers come to see each other.
class Rivals : public Scenario, public testing::WithParamInterface<const char*> {};

TEST_P(Rivals, ControllerZeroResetsAPeerThatAlsoFoundNoMain) {
    // Its second look for the peer has to last until the path is back.
    sc0.configure("HEARTBEAT_INTERVAL", "15");
    // With both paths down, neither sees the other: sc1 settles as main, and sc0 is on its way
    // there when one path returns.
    breakPart("i2");
    breakPart("heartbeat");
    bootBothAtOnce();
    ASSERT_TRUE(waitForJournal("sc1 tork role main"));
    ASSERT_TRUE(waitForJournal("sc0 tork role becoming-main"));
    repair(GetParam());
    // Comes after sc1's first boot and is meant for the one that sc0's reset brings about.
    bePatientWithHeartbeats(sc1);

    ASSERT_TRUE(sc0.waitForLog("Reset the remote SC"));
    ASSERT_TRUE(sc0.waitForRole("MAIN"));
    ASSERT_TRUE(sc1.waitForRole("SPARE"));
    EXPECT_EQ(sc1.boots(), 2);
}

// The last argument names each test after its path. GoogleTest wants such names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Start, Rivals, testing::Values("heartbeat", "i2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace test
