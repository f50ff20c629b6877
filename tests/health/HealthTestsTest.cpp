#include <gmock/gmock.h>

#include <platform/proxies/DevPresentProxy.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/FMClockTest.h"
#include "health/FMHeartbeat.h"
#include "health/FMXNetTest.h"
#include "machine/Machine.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* SETTINGS =
    "I2_NET_TEST_INTERVAL 1 EXTERNAL_NET_TEST_INTERVAL 1 CLOCK_TEST_INTERVAL 1 CONSOLE_BUS_TEST_INTERVAL 1\n"
    "AVAIL_DISK_SPACE_TEST_INTERVAL 1 AVAIL_DISK_SPACE_THRESHOLD 1 AVAIL_DISK_SPACE_HOLD_TIME 1\n"
    "AVAIL_SYS_MEMORY_TEST_INTERVAL 1 AVAIL_SYS_MEMORY_THRESHOLD 1 AVAIL_SYS_MEMORY_HOLD_TIME 1\n"
    "HEALTH_MONITOR_INTERVAL 1 BAD_EXP_CB_PATH_MARGIN 50 FAILOVER_THRESHOLD 3 HEARTBEAT_INTERVAL 10\n"
    "FAILOVER_RPC_TIMEOUT 1 SYS_DISK_DEVICE_NAME /\n";

// Single passes on controller 1, for a failover manager that has not been started.
class HealthTests : public testing::Test {
protected:
    HealthTests() {
        machine.start(sim::runTork, TORK_DOOR);
        qel::setClockSpeed(1000);
        fmCfgFileName = settingsFile.c_str();
        QEL_CONFIG = machine.directory.path().c_str();
        machine.directory.write(".kest_uids.cf", "root\n");
        rusk.emplace(RUSK_DOOR).replyWith(wire(0, "127.0.0.1"));
        pKESTCfg = &config.emplace();
        manager.emplace(*config);
    }

    // The changes of result that one pass brings.
    std::vector<std::string> pass(FMTestThread& test) {
        log.clear();
        test.threadFunction();
        return log.texts(FM_TEST_STATE_CHANGE);
    }

    Machine machine{1};
    const std::string settingsFile = machine.directory.write("kest.cf", SETTINGS);
    LogCapture log;
    std::optional<ScriptedDoor> rusk;
    std::optional<KESTConfig> config;
    std::optional<FailoverMgr> manager;
};

TEST_F(HealthTests, EachClockIsJudgedByItsOwnInputAndInjection) {
    FMClockTest test(&*manager, pKESTCfg);
    machine.chassis.setFault(0, sim::Fault::Clock, true);
    EXPECT_THAT(pass(test), ElementsAre("The local clock test PASSED", "The remote clock test FAILED"));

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
    rusk->replyWith({communities(qel::XNET_DOWN, qel::XNET_FAILED), communities(qel::XNET_UP, qel::XNET_DOWN),
                     wire(0, EIO), wire(0, -2), wire(0, EIO)});

    EXPECT_THAT(pass(test), ElementsAre("The external network test FAILED"));
    EXPECT_THAT(pass(test), ElementsAre("The external network test PASSED"));
    EXPECT_THAT(pass(test), ElementsAre("The external network test FAILED"));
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
