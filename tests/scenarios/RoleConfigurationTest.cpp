/*
 * Runs a pair of simulated controllers through boot, failover and recovery, and checks what they
 * leave in the chassis registers, the journal and the logs. One fixture reads the simulator's
 * state and picks a controller's daemon events out of the journal, from an index taken before the
 * failover. The other breaks the spare's self-test once the pair is up, so that its tests decide
 * when the fault first shows. The controllers run on while a test looks, so waits come before the
 * counts and lists that are compared just once.
 */
#include <csignal>
#include <span>

#include "scenarios/fixture/Scenario.h"

namespace test {
namespace {

using testing::ElementsAre;

class RoleConfiguration : public Scenario {
protected:
    // With sc1 as main, the expected cage is 0x01000000, the masks are 1, its own interrupt
    // routing is 1 and its peer's 0, and hub port 0 holds 6. The cages are polled, but the
    // registers after them are read once.
    void expectHardwareServes(const Controller& main) const {
        SCOPED_TRACE(main.name());
        const int sc = main.number();
        const unsigned spareCage = sc == 0 ? 0x10000000 : 0x01000000;
        EXPECT_TRUE(waitUntil("only the spare is caged on each board that is on", [&] {
            return std::ranges::all_of(state.expanders, [&](const sim::ExpanderState& board) {
                return !board.isOn() || board.cage == spareCage;
            });
        }));
        for (const sim::Register& mask : state.melkMasks) EXPECT_EQ(mask, sc == 0 ? 2U : 1U);
        EXPECT_EQ(state.controllers.at(sc).interruptRouting, 1U);
        EXPECT_EQ(state.controllers.at(1 - sc).interruptRouting, 0U);
        EXPECT_EQ(state.hubPorts[0], sc == 0 ? 5U : 6U);
        EXPECT_EQ(state.hubPorts[1], 0U) << "in no domain";
    }

    // What a controller has told its daemons since the journal had `first` entries.
    std::vector<std::string> roleEvents(const Controller& controller, std::size_t first) const {
        const auto entries = chassis().journal().entries();
        std::vector<std::string> events;
        for (const auto& [time, sc, event] : std::span(entries).subspan(first)) {
            if (sc != controller.number()) continue;
            // Ends the list, so that what the controller tells its daemons when it boots again
            // does not count as part of the failover.
            if (event == "reset") break;
            const bool told = event.starts_with("wix role") || event.starts_with("rusk ") ||
                              event == "olm main" || event == "olm spare";
            if (told) events.push_back(event);
        }
        return events;
    }

    const sim::State& state = chassis().state();
};

TEST_F(RoleConfiguration, CagesInterruptsHubsAndDaemonsFollowTheRole) {
    setEnvironment("IOB_REV3", "1");
    setEnvironment("QELLOGGER_LEVEL", "INFO");
    // Board 7 is off for the first check, which passes over it, and on for the second, which waits
    // until it is caged too.
    chassis().setExpanderPower(7, false);
    ASSERT_TRUE(up());
    expectHardwareServes(sc0);

    chassis().setExpanderPower(7, true);
    expectHardwareServes(sc0);

    chassis().configureDomain(qel::DOMAIN_R, {.system = 2});
    EXPECT_TRUE(sc0.waitForLog("Received WUZ event"));
    EXPECT_TRUE(sc0.waitForLog("The logical interface is Up"));
    EXPECT_EQ(sc1.timesLogged("The logical interface is"), 0);

    const std::size_t before = chassis().journal().entries().size();
    ASSERT_TRUE(failOver());
    ASSERT_TRUE(sc1.waitForLog("SC configured as Main"));
    // Each list has to match whole and in order, but how the two controllers' events interleave is
    // left open.
    EXPECT_THAT(roleEvents(sc0, before),
                ElementsAre("wix role spare", "rusk role spare", "olm spare", "rusk floating down"));
    EXPECT_THAT(roleEvents(sc1, before), ElementsAre("wix role becoming-main", "rusk role main",
                                                     "rusk floating up", "olm main", "wix role main"));

    ASSERT_TRUE(reactivate());
    expectHardwareServes(sc1);
    EXPECT_EQ(state.expanders[7].control, 0x318U);
}

class Recovery : public Scenario {
protected:
    void SetUp() override {
        setEnvironment("QEL_7315062", "1");
        ASSERT_TRUE(up());
        sc1.breakPart("self-test");
    }

    int times(const std::string& event) const { return occurrences(journal(), event); }
};

// Each of the two resets and three power cycles ends in a failed self-test, hence 2 + 3 = 5.
TEST_F(Recovery, SpareThatKeepsFailingIsResetPowerCycledThriceAndGivenUp) {
    sc1.reset();
    ASSERT_TRUE(waitForJournal("sc0 olm recovery-failed Attempts to recover remote SC failed"));

    EXPECT_EQ(times("sc1 reset"), 2) << "the scenario's and the daemon's";
    EXPECT_EQ(times("sc1 power-off"), 3);
    EXPECT_EQ(times("sc1 self-test failed"), 5);
    EXPECT_EQ(sc0.timesLogged("power-cycling SC"), 3);
    EXPECT_EQ(sc0.timesLogged("contact Service"), 1);
    EXPECT_TRUE(sc0.exists("/var/opt/BRAMQEL/data/.failoverDeactivated"));
    EXPECT_FALSE(sc0.exists("/var/opt/BRAMQEL/data/.failover/local/.scpost_status"));
    EXPECT_EQ(sc0.role(), "MAIN");
}

TEST_F(Recovery, SpareThatAResetCuresIsNotPowerCycled) {
    // The daemon is held until the fault has gone again, so that exactly one self-test fails.
    sc1.breakPart("power");
    sc0.signal("kest", SIGSTOP);
    sc1.repair("power");
    ASSERT_TRUE(waitForJournal("sc1 self-test failed"));
    // Mended before the daemon runs on, so that the reset it orders leads to a self-test that
    // passes.
    sc1.repair("self-test");
    sc0.signal("kest", SIGCONT);

    ASSERT_TRUE(sc0.waitForLog("VELPOST failed - resetting SC"));
    ASSERT_TRUE(waitUntilReady());
    // The daemon's alone, as the scenario cut the power instead of calling reset.
    EXPECT_EQ(times("sc1 reset"), 1);
    EXPECT_EQ(sc0.timesLogged("power-cycling SC"), 0);
}

}  // namespace
}  // namespace test
