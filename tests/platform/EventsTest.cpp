#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <platform/event/QELEventRequestor.h>
#include <platform/proxies/DevPresentProxy.h>
#include <platform/proxies/PlatformProxy.h>
#include <platform/proxies/WIXProxy.h>

#include "daemons/common/Events.h"
#include "machine/Machine.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Stands where the failover daemon would, and keeps each event as "source code text".
class Listener {
public:
    static Listener& open() {
        static auto* forGood = new Listener;  // Door threads outlive the test.
        return *forGood;
    }

    // The next events, once there are that many.
    std::vector<std::string> take(std::size_t count) {
        EXPECT_TRUE(test::eventually([&] {
            const std::scoped_lock lock(mutex);
            return events.size() >= count;
        }));
        const std::scoped_lock lock(mutex);
        return std::exchange(events, {});
    }

    std::mutex busy;  // While the test holds it, events are not taken.

private:
    Listener() {
        door.registerObj(&receiver, 1);
        door.open(KEST_DOOR);
    }

    std::mutex mutex;
    std::vector<std::string> events;
    sim::DaemonDoor door;
    sim::EventReceiver receiver{[this](const QELEventFrame& frame) {
        const std::scoped_lock lock(busy, mutex);
        events.push_back(std::to_string(static_cast<int>(frame.getEventSource())) + " " +
                         std::to_string(frame.getEventCode()) + " " +
                         (frame.getEventText() != nullptr ? frame.getEventText() : "-"));
        return 0;
    }};
};

class Events : public testing::Test {
protected:
    test::LogCapture log;
    test::Machine machine;
    const sim::Chassis& chassis = machine.chassis;
};

TEST_F(Events, SenderLearnsWhatBecameOfItsFrame) {
    const QELSendEvent sender(OLM_DOOR, 0, 0);
    QELEventFrame frame;
    frame.setEventSource(Source::Kest);
    frame.setEventCode(foshare::TAKEOVER);
    frame.setEventText("no\nheartbeat");
    EXPECT_EQ(sender.sendIt(&frame), Status::ServerGone);

    machine.start(sim::runOlm, OLM_DOOR);
    EXPECT_EQ(sender.sendIt(&frame), 0);
    EXPECT_EQ(chassis.journal().entries().back().event, "olm takeover no heartbeat");

    frame.setEventCode(99);
    EXPECT_EQ(sender.sendIt(&frame), Status::BadArgument);
    EXPECT_EQ(test::rawDoorCall(OLM_DOOR, test::wire(0, 0, 13)), test::wire(0, Status::NoData));
}

TEST_F(Events, OnlyRegisteredEventsComeAndASlowReceiverHoldsNoDaemonUp) {
    machine.start(sim::runWuz, WUZ_DOOR);
    const QELEventRequestor requestor(WUZ_DOOR, 55, KEST_DOOR, 1);
    for (const unsigned code : {0, 0, 4}) ASSERT_EQ(requestor.registerForEvent(code), 0);
    machine.start(sim::runWuz, WUZ_DOOR);  // Its successor has to know of them too.
    Listener& listener = Listener::open();
    {
        const std::scoped_lock slow(listener.busy);
        chassis.configureClock({qel::CLOCK_SYNTHESIZER, 83'700});
        chassis.configureDomain(1, {.system = 2});
        chassis.configureDomain(3, {.system = 4});
        double megahertz = 0;
        EXPECT_EQ(PlatformProxy().getClockFreq(megahertz), 0);
        EXPECT_EQ(megahertz, 83.7);
        EXPECT_EQ(requestor.registerForEvent(5), 0);
    }
    EXPECT_THAT(listener.take(2), ElementsAre("5 0 -", "5 4 -"));

    ASSERT_EQ(requestor.unregisterForAllEvents(), 0);
    ASSERT_EQ(requestor.registerForEvent(5), 0);
    chassis.configureDomain(3, {});
    chassis.configureDomain(4, {.system = 4});
    EXPECT_THAT(listener.take(1), ElementsAre("5 5 -"));
}

TEST_F(Events, PowerCycleIsToldEvenIfItIsOverBeforeTheMonitorLooks) {
    machine.start(sim::runPlov, PLOV_DOOR);
    Listener& listener = Listener::open();
    kill(machine.pidOf(PLOV_DOOR), SIGSTOP);
    chassis.setCsbPower(1, false);
    chassis.setCsbPower(1, true);
    chassis.setExpanderPower(17, false);
    kill(machine.pidOf(PLOV_DOOR), SIGCONT);
    EXPECT_THAT(listener.take(3), ElementsAre("3 3 CS1 is off", "3 2 CS1 is on", "3 3 EX17 is off"));
}

TEST_F(Events, PeersSelfTestResultLastsOnlyForThatLife) {
    const std::string file = machine.directory / "data/.failover/local/.scpost_status";
    machine.start(sim::runPlov, PLOV_DOOR);
    ASSERT_TRUE(test::eventually([&] { return test::contentOf(file) == "PASSED\n"; }));
    chassis.noteStopped(1, sim::RunState::Off);
    ASSERT_TRUE(test::eventually([&] { return !std::filesystem::exists(file); }));

    chassis.setFault(1, sim::Fault::SelfTest, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(chassis.powerOnSelfTest(1));
        ASSERT_TRUE(test::eventually([&] { return test::contentOf(file) == "FAILED\n"; }));
        std::filesystem::remove(file);
    }
}

TEST_F(Events, SpareHearsTheHeartbeatAsAnEvent) {
    machine.start(sim::runTork, TORK_DOOR);
    Listener& listener = Listener::open();
    ASSERT_EQ(DevPresentProxy(TorkObject::DevicePresence, TORK_DOOR).setTORKRole(TORK_SPARE), 0);
    chassis.raiseHeartbeat(1);
    EXPECT_THAT(listener.take(1), ElementsAre("2 1 -"));
}

TEST_F(Events, SupervisorGivesUpAFailingDaemonAndTakesItUpOnRequest) {
    const auto startAs = [&](const std::string& delayAndCommand) {
        machine.directory.write("etc/startup/wix_start", "# A comment\nworker:" + delayAndCommand + "\n");
    };
    const auto state = [] {
        bool isMain = false;
        qel::QELState answer{};
        EXPECT_EQ(WIXProxy().getQELState(isMain, answer), 0);
        return answer;
    };
    qel::setClockSpeed(100);
    startAs("1000000:true");
    machine.start(sim::runWix, WIX_DOOR);
    Listener& listener = Listener::open();
    const QELEventRequestor requestor(WIX_DOOR, 0, KEST_DOOR, 1);
    ASSERT_EQ(requestor.registerForEvent(WIX_EVENT_PROCESS_START_FAILED), 0);
    ASSERT_EQ(requestor.registerForEvent(WIX_EVENT_PROCESS_RESTARTED), 0);
    EXPECT_EQ(state(), qel::DAEMONS_STARTING);

    startAs("0:/no/such/program");
    kill(machine.pidOf(WIX_DOOR), SIGHUP);
    EXPECT_THAT(listener.take(1), ElementsAre("0 1 worker"));
    EXPECT_EQ(state(), qel::DAEMON_GIVEN_UP);

    startAs("0:tail -f /dev/null --pid=" + std::to_string(machine.pidOf(WIX_DOOR)));
    kill(machine.pidOf(WIX_DOOR), SIGHUP);
    EXPECT_THAT(listener.take(1), ElementsAre("0 2 worker"));
    EXPECT_EQ(state(), qel::ALL_DAEMONS_RUNNING);
    EXPECT_THAT(chassis.journal().text(), HasSubstr("sc0 gave-up worker\n"));
}

}  // namespace
