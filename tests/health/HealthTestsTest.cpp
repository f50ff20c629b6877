/*
 * Drives the clock, external network and heartbeat checks by hand against a simulated machine, and
 * judges them by the lines they log and the values their calls return. Trouble comes from faults
 * in the simulated chassis, from injections into the test object, or from replies scripted for the
 * rusk door. Since a pass is judged by its changes of result, the passes within a test build on
 * one another and cannot be reordered.
 */
#include <gmock/gmock.h>

#include <platform/proxies/DevPresentProxy.h>

#include "health/FMClockTest.h"
#include "health/FMHeartbeat.h"
#include "health/FMXNetTest.h"
#include "machine/UnstartedDaemon.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class HealthTests : public UnstartedDaemon {
protected:
    // The changes of result that one pass brings.
    std::vector<std::string> pass(FMTestThread& test) {
        // Without this, changes from earlier passes would be counted again; a pass that repeats
        // the last results gives an empty list.
        log.clear();
        test.threadFunction();
        return log.texts(FM_TEST_STATE_CHANGE);
    }
};

TEST_F(HealthTests, EachClockIsJudgedByItsOwnInputAndInjection) {
    FMClockTest test(&*manager, pKESTCfg);
    machine.chassis.setFault(0, sim::Fault::Clock, true);
    EXPECT_THAT(pass(test), ElementsAre("The local clock test PASSED", "The remote clock test FAILED"));

    // The causes swap sides: the remote input is sound again, and the local clock now fails by
    // injection alone.
    machine.chassis.setFault(0, sim::Fault::Clock, false);
    test.injectFault(FMClockTest::LOCAL_CLOCK, true);
    test.injectFault(FMClockTest::REMOTE_CLOCK, false);
    EXPECT_THAT(pass(test), ElementsAre("The local clock test FAILED", "The remote clock test PASSED"));

    test.injectFault(FMClockTest::LOCAL_CLOCK, false);
    EXPECT_THAT(pass(test), ElementsAre("The local clock test PASSED"));
    machine.stop(TORK_DOOR);
    EXPECT_THAT(pass(test), ElementsAre("The local clock test FAILED", "The remote clock test FAILED"));
}

TEST_F(HealthTests, OneCommunityUpIsEnoughAndNoExternalNetworkPassesForGood) {
    const auto communities = [](qel::QELXNetStatus first, qel::QELXNetStatus second) {
        return wire(0, 0, 2, "C1", first, 0, 572, "C2", second, 0, 572);
    };
    FMXNetTest test(&*manager, pKESTCfg);
    // One reply for each of the five passes: EIO fails the test, whereas -2 passes it, and the EIO
    // after that no longer changes the result.
    rusk->replyWith({communities(qel::XNET_DOWN, qel::XNET_FAILED), communities(qel::XNET_UP, qel::XNET_DOWN),
                     wire(0, EIO), wire(0, -2), wire(0, EIO)});

    EXPECT_THAT(pass(test), ElementsAre("The external network test FAILED"));
    EXPECT_THAT(pass(test), ElementsAre("The external network test PASSED"));
    EXPECT_THAT(pass(test), ElementsAre("The external network test FAILED"));
    // The pass that failed with EIO has not wiped out the two communities from the reply before
    // it.
    std::list<fmshare::XNetIfType> lastKnown;
    manager->getXNetIfList(lastKnown);
    EXPECT_THAT(lastKnown, SizeIs(2));

    EXPECT_THAT(pass(test), ElementsAre("The external network test PASSED"));
    EXPECT_THAT(pass(test), IsEmpty());
}

TEST_F(HealthTests, PollSeesOnlyHeartbeatsThatComeAfterItBegan) {
    const std::pair<TORKRoleType, std::function<void()>> roles[]{
        {TORK_MAIN, [&] { machine.chassis.raiseHeartbeat(0); }},
        {TORK_SPARE, FMHeartbeat::postHeartbeatINTR},
    };
    for (const auto& [role, beat] : roles) {
        SCOPED_TRACE(role);
        ASSERT_EQ(DevPresentProxy(TorkObject::DevicePresence, TORK_DOOR).setTORKRole(role), 0);
        log.clear();
        bool seen = true;
        // This beat comes before the poll, so it must not count: seen starts as true and has to be
        // turned to false.
        beat();
        EXPECT_EQ(FMHeartbeat::pollForRemoteSCHeartbeatINTR(seen, qel::YES), 0);
        EXPECT_FALSE(seen);
        EXPECT_TRUE(log.hasText("up to 30 seconds"));

        beat();
        EXPECT_EQ(FMHeartbeat::remoteSCHeartbeatINTRDetected(seen), 0);
        EXPECT_TRUE(seen);
    }

    // Not knowing must not pass for silence, which would start a takeover.
    machine.stop(TORK_DOOR);
    bool seen = true;
    EXPECT_EQ(FMHeartbeat::pollForRemoteSCHeartbeatINTR(seen, qel::NO), Status::ServerGone);
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace test
