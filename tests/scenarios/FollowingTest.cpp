// How the daemons keep up with each other, with the boards and with their sibling daemons.

#include <atomic>
#include <csignal>
#include <ctime>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;

using Following = Scenario;

TEST_F(Following, SpareTakesOnTheMainsClockAndTime) {
    const sim::ClockSetting configured{qel::CLOCK_SYNTHESIZER, 83'700};
    const long before = std::time(nullptr);
    chassis().configureClock(configured);
    ASSERT_TRUE(up());
    ASSERT_TRUE(
        waitUntil("the spare's time is set", [&] { return chassis().controller(1).timeOfDay >= before; }));

    EXPECT_EQ(chassis().controller(0).clock.load(), configured);
    EXPECT_EQ(chassis().controller(1).clock.load(), (sim::ClockSetting{qel::CLOCK_SYNTHESIZER, 84'000}));
    EXPECT_LE(chassis().controller(1).timeOfDay, std::time(nullptr));
    EXPECT_EQ(chassis().controller(0).timeOfDay, 0);
}

TEST_F(Following, BoardThatIsPoweredOnIsCagedOffFromTheSpareOnly) {
    constexpr int BOARD = 5;
    chassis().setExpanderPower(BOARD, false);
    ASSERT_TRUE(up());
    EXPECT_THAT(sc0.probe({"status"}).out, testing::Not(HasSubstr("name=EX5 ")));

    chassis().setExpanderPower(BOARD, true);
    ASSERT_TRUE(waitUntil("both controllers test their paths to the board", [&] {
        return occurrences(sc0.probe({"status"}).out, "name=EX5 result=PASS") == 2;
    }));
    EXPECT_EQ(chassis().state().expanders[BOARD].cage, ExpanderBus::cageBit(1));
}

TEST_F(Following, FailoverIsDisabledOnlyWhileBothCsbsAreOff) {
    ASSERT_TRUE(up());
    breakPart("csb0");
    ASSERT_TRUE(waitForStatusExchanges(*this, sc1, 4));
    EXPECT_TRUE(command({"status"}).ok());

    breakPart("csb1");
    for (const Controller* sc : {&sc0, &sc1})
        ASSERT_TRUE(waitForAnswer(*sc, "faults", "Both CSBs are powered off"));
    repair("csb0");
    EXPECT_TRUE(waitUntilReady());
}

TEST_F(Following, RestartedSiblingIsToldTheRoleAgain) {
    sc0.configure("FAILOVER_THRESHOLD", "0");  // Its tests fail while the siblings are away.
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.run({"ip", "address", "del", "10.1.0.100/24", "dev", "ext"}).ok());
    for (const Controller* sc : {&sc0, &sc1}) {
        sc->signal("rusk", SIGKILL);
        sc->signal("tork", SIGKILL);
    }
    for (const char* told : {"sc0 tork role main", "sc0 rusk role main", "sc0 rusk floating up",
                             "sc1 tork role spare", "sc1 rusk role spare"}) {
        EXPECT_TRUE(waitForJournal(told, 2));
    }
    EXPECT_TRUE(waitUntilReady());
}

// With its supervisor stopped, the controller's monitor ends and stays away. Gives the supervisor's pid,
// empty if it could not be stopped or the monitor did not end.
std::string keepMonitorAway(const Controller& sc) {
    const std::string wix = std::to_string(sc.pidOf("wix"));
    if (!sc.run({"kill", "-s", "STOP", wix}).ok()) return {};
    const std::string plov = std::to_string(sc.pidOf("plov"));
    sc.signal("plov", SIGKILL);
    const bool ended = waitUntil("plov has ended", [&] {
        return !sc.run({"grep", "-q", "^State:[[:space:]]*[A-Y]", "/proc/" + plov + "/status"}).ok();
    });
    return ended ? wix : std::string();
}

// The monitor that is started again tells only the changes it sees itself. The parameter: whether the
// board also went off while the monitor was away, so that the record never saw it go.
class MonitorAway : public Scenario, public testing::WithParamInterface<bool> {};

TEST_P(MonitorAway, CsbThatCameOnWhileTheMainsMonitorWasAwayIsFilledAgain) {
    const bool offWhileAway = GetParam();
    ASSERT_TRUE(up());
    if (!offWhileAway) {
        breakPart("csb1");
        ASSERT_TRUE(waitForAnswer(sc0, "status", "sram name=CS1 result=FAIL"));
    }

    // With its supervisor stopped, the monitor stays away until the board is back.
    const std::string wix = keepMonitorAway(sc0);
    ASSERT_FALSE(wix.empty());
    if (offWhileAway) breakPart("csb1");
    repair("csb1");
    ASSERT_TRUE(sc0.run({"kill", "-s", "CONT", wix}).ok());

    ASSERT_TRUE(waitForJournal("sc0 started plov", 2));
    EXPECT_TRUE(waitForAnswer(sc0, "status", "sram name=CS1 result=PASS"));
    EXPECT_EQ(chassis().state().csbs[1].read(0, 8), "VALD_SC1");
}

INSTANTIATE_TEST_SUITE_P(Following, MonitorAway, testing::Bool(),
                         [](const auto& info) { return info.param ? "OffAndOnWhileAway" : "OnWhileAway"; });

// The spare closes its port to a CSB on its main's word that the board is off, and that word can be older
// than the board's power. Here the main is kept deaf to the monitor, and the spare's I2 path cut, so that
// each step comes in the order that a busy pair may give them by chance.
TEST_F(Following, SpareThatClosedItsPortToACsbOnTheMainsOldWordOpensItWhenItHearsTheBoardComeOn) {
    const std::atomic<bool>& sparePort = chassis().state().csbs[1].portOpen[1];
    const auto cutI2 = [&](int times) {
        breakPart("i2");
        return sc1.waitForLog("The I2 network test FAILED", times);
    };
    ASSERT_TRUE(up());
    sc1.signal("plov", SIGSTOP);
    ASSERT_TRUE(cutI2(1));

    // The main hears the board go off, but not come on again.
    breakPart("csb1");
    ASSERT_TRUE(waitForAnswer(sc0, "status", "sram name=CS1 result=FAIL"));
    const std::string wix = keepMonitorAway(sc0);
    ASSERT_FALSE(wix.empty());
    repair("csb1");
    ASSERT_TRUE(sparePort);

    // The spare, which never heard the board go off, follows the main's record of it.
    repair("i2");
    ASSERT_TRUE(waitUntil("the spare has closed its port to CS1", [&] { return !sparePort; }));
    ASSERT_TRUE(cutI2(2));

    // Now it hears the board come on, and then the main does too.
    sc1.signal("plov", SIGCONT);
    ASSERT_TRUE(waitUntil("the spare has heard CS1 come on", [&] {
        return sparePort || sc1.timesLogged("Error trying to access the HASRAM located on CS1") > 0;
    }));
    ASSERT_TRUE(sc0.run({"kill", "-s", "CONT", wix}).ok());
    ASSERT_TRUE(waitForJournal("sc0 started plov", 2));
    ASSERT_TRUE(waitUntil("the main has signed CS1 again",
                          [&] { return chassis().state().csbs[1].read(0, 8) == "VALD_SC1"; }));
    repair("i2");

    EXPECT_TRUE(waitForAnswer(sc1, "status", "sram name=CS1 result=PASS"));
    EXPECT_TRUE(sparePort);
    EXPECT_EQ(sc1.timesLogged("Error trying to access the HASRAM located on CS1"), 0);
}

TEST_F(Following, MainThatARestartedTorkRefusesFailsOver) {
    sc0.configure("FAILOVER_THRESHOLD", "0");
    sc0.configure("CLOCK_TEST_INTERVAL", "0");  // Without tork it would find the spare's clock bad.
    ASSERT_TRUE(up());
    chassis().setFault(0, sim::Fault::PhaseLock, true);
    sc0.signal("tork", SIGKILL);
    EXPECT_TRUE(sc1.waitForLog("has a fault - Forced Failover"));
    EXPECT_TRUE(sc1.waitForRole("MAIN"));
}

using StatusService = Scenario;

TEST_F(StatusService, ReportsBothControllersWhicheverIsAsked) {
    sc1.configure("AVAIL_DISK_SPACE_THRESHOLD", "1111");
    sc1.configure("AVAIL_SYS_MEMORY_THRESHOLD", "2222");
    ASSERT_TRUE(up());
    ASSERT_TRUE(waitUntil("all paths are tested", [&] {
        return occurrences(sc0.probe({"status"}).out, "name=EX17 result=PASS") == 2;
    }));

    for (const Controller* sc : {&sc0, &sc1}) {
        SCOPED_TRACE(sc->name());
        const std::string status = sc->probe({"status"}).out;
        EXPECT_THAT(status, HasSubstr("status=0 message=0 phase-locked=YES controllers=2"));
        EXPECT_EQ(occurrences(status, "result=PASS code=0"), 2) << status;
        EXPECT_THAT(status, HasSubstr("name=sc0 role=MAIN clock=PASSED i2=PASSED"));
        EXPECT_THAT(status, ContainsRegex("name=sc1 role=SPARE clock=PASSED i2=PASSED.*\n"
                                          "[^\n]*device=/ threshold=1111 available=[1-9][0-9]*\n"
                                          "[^\n]*threshold=2222 available=[1-9][0-9]*\n"
                                          "[^\n]*name=C1 state=0\n"
                                          "[^\n]*text1=ext text2= text3=10.1.0.2 state=0 logical=0\n"));
        EXPECT_THAT(sc->probe({"versions", "--", "interfaces", "--", "faults"}).out,
                    AllOf(HasSubstr("local=1.1 remote=1.1"), HasSubstr("name=C1 state=0"),
                          HasSubstr("faults status=0 message=0 count=0")));
    }
}

}  // namespace
}  // namespace test
