#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include <platform/proxies/EXBPowerControl.h>
#include <platform/proxies/ResourceProxy.h>

#include "failover/FOConfig.h"
#include "machine/Machine.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"

namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// FOConfig on controller 1, against hardware that is not as it should be.
class RoleHardware : public testing::Test {
protected:
    static constexpr char SC = 1;

    RoleHardware() {
        machine.start(sim::runTork, TORK_DOOR);
        machine.start(sim::runWuz, WUZ_DOOR);
    }

    std::pair<unsigned, unsigned> masks() const { return {state.melkMasks[0], state.melkMasks[1]}; }

    Machine machine{SC};
    sim::State& state = machine.chassis.state();
    LogCapture log;
    FOConfig config;
};

TEST_F(RoleHardware, CagingKeepsTheOtherCageAndUncagingResetsOnlyACagedBoard) {
    sim::ExpanderState& board = state.expanders[5];
    const ResourceProxy boardLock(TorkObject::expanderLock(5), TORK_DOOR);
    ASSERT_EQ(boardLock.setTimeout(7), 0);
    EXPECT_EQ(config.enableCBusCaging(SC, 5), ERROR_ENABLING_CBUS_CAGING) << "its port is closed";
    EXPECT_EQ(config.disableCBusCaging(SC, 5), ERROR_DISABLING_CBUS_CAGING);
    ASSERT_EQ(EXBPowerControl(5).enableConsoleBusPorts(), 0);

    board.cage = 0x01000000;
    EXPECT_EQ(config.disableCBusCaging(SC, 5), 0);
    EXPECT_EQ(config.enableCBusCaging(SC, 5), 0);
    EXPECT_EQ(board.cage, 0x11000000U);

    EXPECT_EQ(config.disableCBusCaging(SC, 5), 0);
    EXPECT_EQ(board.cage, 0U);
    EXPECT_EQ(board.control, 0x318U);

    int timeout = 0;
    boardLock.getTimeout(timeout);
    EXPECT_EQ(timeout, 7);
}

TEST_F(RoleHardware, UncagingStartsOverAfterARestartButOnlyTwice) {
    machine.stop(TORK_DOOR);
    ScriptedDoor tork(TORK_DOOR);
    const std::string refused = wire(0, EIO);
    const std::string restarted = wire(0, 82);
    const std::string caged = wire(0, 0, 0x10000000);

    tork.replyWith({refused, restarted, caged, restarted, wire(0, 0, 0)});
    EXPECT_EQ(config.disableCBusCaging(SC, 0), 0);
    tork.replyWith({refused, restarted, restarted, restarted, wire(0, 0, 0)});
    EXPECT_EQ(config.disableCBusCaging(SC, 0), ERROR_DISABLING_CBUS_CAGING);
    EXPECT_THAT(log.texts(ERROR_DISABLING_CBUS_CAGING), ElementsAre(HasSubstr("lock failed (ecode = 82)")));
}

TEST_F(RoleHardware, MelksAreLeftAloneWithoutAPortOrADomainOrIfTheyInterruptNobody) {
    sim::ControllerState& self = machine.chassis.controller(SC);
    const unsigned ports = self.portEnables.exchange(1U << ControllerBus::masterPortBit(0));
    EXPECT_EQ(config.configureMelkInterrupts(SC), PIV_CBUS_ENABLES_DISABLED);
    self.portEnables = ports;

    machine.chassis.configureDomain(qel::DOMAIN_A, {});
    EXPECT_EQ(config.configureMelkInterrupts(SC), 0);
    EXPECT_EQ(masks(), std::pair(0U, 0U));

    machine.chassis.configureDomain(qel::DOMAIN_R, {.io = 4});
    state.melkMasks[1] = 3;
    self.interruptRouting = 1;
    EXPECT_EQ(config.configureMelkInterrupts(SC), 0);
    EXPECT_EQ(masks(), std::pair(1U, 3U));
    EXPECT_EQ(self.interruptRouting, 2U);
}

TEST_F(RoleHardware, MelksAreConfiguredAllTheSameWhenWuzCannotTell) {
    machine.stop(WUZ_DOOR);
    EXPECT_EQ(config.configureMelkInterrupts(SC), ACTIVE_BOARDS_LIST_UNOBTAINABLE);
    EXPECT_EQ(masks(), std::pair(1U, 1U));

    // The proxy tells of a restart by throwing.
    ScriptedDoor wuz(WUZ_DOOR);
    wuz.replyWith(wire(0, 82));
    state.melkMasks[0] = 0;
    EXPECT_EQ(config.configureMelkInterrupts(SC), Status::ServerRestarted);
    EXPECT_EQ(masks(), std::pair(1U, 1U));
}

TEST_F(RoleHardware, OneBadHubDoesNotStopTheOthersAndAnUnknownListIsNoSuccess) {
    machine.chassis.configureDomain(qel::DOMAIN_R, {.system = 1U << 4, .io = 1U << 17});
    machine.chassis.setExpanderPower(0, false);
    unsetenv("IOB_REV3");
    EXPECT_EQ(config.configureEthernetHubs(SC), 0);
    EXPECT_EQ(state.hubPorts[17], 0U);

    setenv("IOB_REV3", "", 1);
    EXPECT_EQ(config.configureEthernetHubs(SC), KEST_ERROR_PROGRAMMING_IO_BOARD_ETHERNET_HUB);
    EXPECT_THAT(log.texts(KEST_ERROR_PROGRAMMING_IO_BOARD_ETHERNET_HUB),
                ElementsAre("Error enabling the port for the Ethernet hub located on IO0"));
    EXPECT_EQ(state.hubPorts[17], 6U);
    EXPECT_EQ(state.hubPorts[4], 0U);

    machine.stop(WUZ_DOOR);
    ScriptedDoor wuz(WUZ_DOOR);
    wuz.replyWith(wire(0, 82));
    EXPECT_EQ(config.configureEthernetHubs(SC), ACTIVE_BOARDS_LIST_UNOBTAINABLE);
    EXPECT_EQ(wuz.takeRequests().size(), 10U);
}

TEST_F(RoleHardware, AbsentOlmIsNoFailureButAbsentWixIs) {
    EXPECT_EQ(config.notifyOLM(foshare::FAILOVER, "reason", false), 0);
    EXPECT_THAT(log.texts(ERROR_SENDING_EVENT_TO_OLM), IsEmpty());
    EXPECT_EQ(config.sendWIXRole(foshare::IS_MAIN), ERROR_SENDING_EVENT_TO_WIX);
}

TEST_F(RoleHardware, StoppedOlmHoldsUpNoRoleChangeAndGetsTheEventOnceItGoesOn) {
    ScriptedDoor olm(OLM_DOOR);
    olm.replyWith(wire(0, 0));
    olm.hold();
    auto notifying = std::async(std::launch::async, [&] {
        const int first = config.notifyOLM(foshare::TAKEOVER, "reason", true);
        return std::pair(first, config.notifyOLM(foshare::IS_MAIN, nullptr, true));
    });
    const bool returned = notifying.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    olm.hold(false);
    ASSERT_TRUE(returned) << "a role change waited for the stopped event front end";
    EXPECT_EQ(notifying.get(), std::pair(ERROR_SENDING_EVENT_TO_OLM, ERROR_SENDING_EVENT_TO_OLM));
    EXPECT_THAT(log.texts(ERROR_SENDING_EVENT_TO_OLM),
                ElementsAre(HasSubstr("sendIt() failed"), HasSubstr("sendIt() failed")));

    // The front end takes the event that was on its way; the one after it was never sent. Until that
    // call has come back nothing is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (config.notifyOLM(foshare::IS_SPARE, nullptr, true) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> events = olm.takeRequests();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_THAT(events[0], HasSubstr("reason"));
}

}  // namespace
}  // namespace test
