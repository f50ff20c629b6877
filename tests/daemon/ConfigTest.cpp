#include <gmock/gmock.h>

#include <filesystem>

#include <libQOZ/LogMsg.h>
#include <platform/base/Paths.h>
#include <platform/os/Clock.h>

#include "base/KESTConfig.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"
#include "support/TempDir.h"

using test::wire;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::ExitedWithCode;

namespace {

// Every value differs, so that a keyword tied to the wrong getter shows.
const std::string complete =
    "I2_NET_TEST_INTERVAL 1 EXTERNAL_NET_TEST_INTERVAL 2 CLOCK_TEST_INTERVAL 3\n"
    "AVAIL_DISK_SPACE_TEST_INTERVAL 4 AVAIL_DISK_SPACE_THRESHOLD 5 AVAIL_DISK_SPACE_HOLD_TIME 6\n"
    "AVAIL_SYS_MEMORY_TEST_INTERVAL 7 AVAIL_SYS_MEMORY_THRESHOLD 8 AVAIL_SYS_MEMORY_HOLD_TIME 9\n"
    "CONSOLE_BUS_TEST_INTERVAL 10 HEALTH_MONITOR_INTERVAL 11 BAD_EXP_CB_PATH_MARGIN 12.9\n"
    "FAILOVER_THRESHOLD 13 HEARTBEAT_INTERVAL 14 FAILOVER_RPC_TIMEOUT 2500 SYS_DISK_DEVICE_NAME /var\n";

TEST(Settings, WordsCommentsAndBadNumbers) {
    constexpr unsigned unchanged = 77;
    struct Case {
        std::string text;
        bool accepted;
        unsigned heartbeat;
    };
    const std::vector<Case> cases{
        {"heartbeat_interval\n\t5", true, 5},
        {"FOO 30 HEARTBEAT_INTERVAL 4 HEARTBEAT_INTERVAL +5 # HEARTBEAT_INTERVAL 6\n", true, 5},
        {"#\nHEARTBEAT_INTERVAL 5", true, 5},
        {"#" + std::string(79, ' ') + "HEARTBEAT_INTERVAL 5", true, unchanged},
        {"#" + std::string(80, ' ') + "HEARTBEAT_INTERVAL 5", true, 5},
        {std::string(1023, 'x') + "HEARTBEAT_INTERVAL 5", true, unchanged},
        {"HEARTBEAT_INTERVAL\n", true, unchanged},
        {"HEARTBEAT_INTERVAL abc", false, unchanged},
        {"HEARTBEAT_INTERVAL 5s", true, 5},
        {"HEARTBEAT_INTERVAL 5#x HEARTBEAT_INTERVAL 6\nFOO", true, 5},
        {"HEARTBEAT_INTERVAL 4HEARTBEAT_INTERVAL 5", true, 5},
        {"HEARTBEAT_INTERVAL #5", false, unchanged},
        {"HEARTBEAT_INTERVAL -1", false, unchanged},
        {"HEARTBEAT_INTERVAL 4294967296", false, unchanged},
        {"HEARTBEAT_INTERVAL 5 BAD_EXP_CB_PATH_MARGIN -0.5 HEARTBEAT_INTERVAL 6", false, 5},
        {"BAD_EXP_CB_PATH_MARGIN 1e10", false, unchanged},
        {"BAD_EXP_CB_PATH_MARGIN nan", false, unchanged},
    };
    test::LogCapture log;
    for (const auto& [text, accepted, heartbeat] : cases) {
        SCOPED_TRACE(text);
        log.clear();
        Settings settings;
        settings.heartbeatInterval = unchanged;
        EXPECT_EQ(settings.readValues(text), accepted);
        EXPECT_EQ(settings.heartbeatInterval, heartbeat);
        EXPECT_EQ(log.has(KEST_CFG_FILE_ERROR, Severity::Err), !accepted);
    }
}

// Each of these would have the daemon act on what it never measured: take over without listening for a
// beat, fail over on one stale test result, or give up on a peer that it never gave a moment to answer.
TEST(Settings, ValueThatWouldActWithoutEvidenceIsRefusedByName) {
    struct Case {
        std::string keyword;
        std::string refused;
        std::string lowestTaken;
    };
    const std::vector<Case> cases{
        {"HEARTBEAT_INTERVAL", "0", "1"},
        {"HEARTBEAT_INTERVAL", "1431655766", "1431655765"},  // Three intervals must still be countable.
        {"HEALTH_MONITOR_INTERVAL", "0", "1"},
        {"FAILOVER_RPC_TIMEOUT", "0", "1"},
    };
    test::LogCapture log;
    for (const auto& [keyword, refused, taken] : cases) {
        SCOPED_TRACE(keyword + " " + refused);
        log.clear();
        Settings settings;
        settings.heartbeatInterval = 77;
        EXPECT_FALSE(settings.readValues(keyword + " " + refused + " HEARTBEAT_INTERVAL 5"));
        EXPECT_EQ(settings.heartbeatInterval, 77U);
        EXPECT_TRUE(log.hasText("error reading " + keyword + " value."));
        EXPECT_THAT(settings.missingKeywords(), testing::Contains(keyword));

        EXPECT_TRUE(settings.readValues(keyword + " " + taken));
    }
    // What may look alike but measures before it acts, never acts, or is asked for: a margin of 0 fails
    // the console bus whenever a board is tested.
    for (const char* margin : {"0", "0.99", "100000"}) {
        Settings settings;
        EXPECT_TRUE(settings.readValues(std::string("FAILOVER_THRESHOLD 0 I2_NET_TEST_INTERVAL 0 ") +
                                        "AVAIL_DISK_SPACE_HOLD_TIME 0 AVAIL_SYS_MEMORY_THRESHOLD 0 " +
                                        "BAD_EXP_CB_PATH_MARGIN " + margin))
            << margin;
        EXPECT_EQ(settings.badEXPCBPathMargin, std::stod(margin));
    }
}

TEST(Settings, UserListSplitsAtCommasAndEndsAtAWordWithoutAName) {
    Settings settings;
    settings.readUsers("a,,b # not,these\n,c\n,, d");
    EXPECT_THAT(settings.validUsers, ElementsAre("a", "b", "c"));
}

class Config : public testing::Test {
protected:
    Config() {
        TORK_DOOR = torkDoor.c_str();
        RUSK_DOOR = ruskDoor.c_str();
        QEL_CONFIG = dir.path().c_str();
        fmCfgFileName = file.c_str();
        qel::setClockSpeed(1000);
    }

    const test::TempDir dir;
    const std::string torkDoor = dir / "tork";
    const std::string ruskDoor = dir / "rusk";
    const std::string file = dir.write("kest.cf", complete);
    const std::string users = dir.write(".kest_uids.cf", "root,oper1\nsvc\n");
};

TEST_F(Config, WaitsForBothDaemonsAndKnowsWhichControllerItIs) {
    const test::LogCapture log;
    test::ScriptedDoor tork(torkDoor);
    test::ScriptedDoor rusk(ruskDoor);
    tork.replyWith({wire(9), wire(82), wire(0, 0, '\1')});
    rusk.replyWith({wire(9), wire(0, "10.0.0.2"), wire(0, "10.0.0.1")});

    const KESTConfig config;

    EXPECT_THAT(log.texts(0), testing::Contains("polling for tork...").Times(2));
    EXPECT_THAT(rusk.takeRequests(), ElementsAre(wire(1, 7), wire(1, 7), wire(1, 6)));
    EXPECT_EQ(config.getLocalSCNum(), 1);
    EXPECT_STREQ(config.getLocalSCI2NetIPAddr(), "10.0.0.2");
    EXPECT_STREQ(config.getRemoteSCI2NetIPAddr(), "10.0.0.1");
    EXPECT_THAT((std::array{config.getI2NetTestInterval(), config.getExternalNetTestInterval(),
                            config.getClockTestInterval(), config.getAvailDiskSpaceTestInterval(),
                            config.getAvailDiskSpaceThreshold(), config.getAvailDiskSpaceHoldTime(),
                            config.getAvailSysMemoryTestInterval(), config.getAvailSysMemoryThreshold(),
                            config.getAvailSysMemoryHoldTime(), config.getConsoleBusTestInterval(),
                            config.getHealthMonitorInterval(), config.getBadEXPCBPathMargin(),
                            config.getFailoverThreshold(), config.getHeartbeatInterval()}),
                ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(config.getSysDiskDeviceName(), "/var");
    EXPECT_EQ(config.getFailoverRPCTimeout()->tv_sec, 2);
    EXPECT_EQ(config.getFailoverRPCTimeout()->tv_usec, 500000);
}

TEST_F(Config, ARereadReplacesTheUsersUnlessItStopsAtAnError) {
    const test::LogCapture log;
    test::ScriptedDoor tork(torkDoor);
    test::ScriptedDoor rusk(ruskDoor);
    tork.replyWith(wire(0, 0, '\0'));
    rusk.replyWith(wire(0, "10.0.0.1"));
    KESTConfig config;

    dir.write(".kest_uids.cf", "svc\n");
    dir.write("kest.cf", "FAILOVER_THRESHOLD 20 HEARTBEAT_INTERVAL abc");
    EXPECT_EQ(config.readTheFile(), -1);
    EXPECT_TRUE(log.hasText("error reading HEARTBEAT_INTERVAL value."));
    EXPECT_EQ(config.getFailoverThreshold(), 20);
    EXPECT_THAT(config.getFailoverValidUIDs(), ElementsAre("root", "oper1", "svc"));

    dir.write("kest.cf", "HEARTBEAT_INTERVAL 0 HEALTH_MONITOR_INTERVAL 2");
    EXPECT_EQ(config.readTheFile(), -1);
    EXPECT_TRUE(log.hasText("error reading HEARTBEAT_INTERVAL value."));
    EXPECT_EQ(config.getHealthMonitorInterval(), 11);

    dir.write("kest.cf", "");
    EXPECT_EQ(config.readTheFile(), 0);
    EXPECT_EQ(config.getHeartbeatInterval(), 14);
    EXPECT_THAT(config.getFailoverValidUIDs(), ElementsAre("svc"));

    std::filesystem::remove(users);
    EXPECT_EQ(config.readTheFile(), 0);
    EXPECT_TRUE(log.hasText("failed to open " + users));
    EXPECT_THAT(config.getFailoverValidUIDs(), ElementsAre(""));
}

TEST_F(Config, MarginOf0AndANumberThatAWordGoesOnFromAreTakenAtStartAndOnReread) {
    test::ScriptedDoor tork(torkDoor);
    test::ScriptedDoor rusk(ruskDoor);
    tork.replyWith(wire(0, 0, '\0'));
    rusk.replyWith(wire(0, "10.0.0.1"));
    dir.write("kest.cf", complete + "BAD_EXP_CB_PATH_MARGIN 0 HEARTBEAT_INTERVAL 5#x HEARTBEAT_INTERVAL 6\n");
    KESTConfig config;
    EXPECT_EQ(config.getBadEXPCBPathMargin(), 0);
    EXPECT_EQ(config.getHeartbeatInterval(), 5);

    dir.write("kest.cf", "BAD_EXP_CB_PATH_MARGIN 3 HEARTBEAT_INTERVAL 7#\n");
    ASSERT_EQ(config.readTheFile(), 0);
    ASSERT_EQ(config.getHeartbeatInterval(), 7);
    dir.write("kest.cf", "HEARTBEAT_INTERVAL 8#x BAD_EXP_CB_PATH_MARGIN 2\nBAD_EXP_CB_PATH_MARGIN 0.5");
    EXPECT_EQ(config.readTheFile(), 0);
    EXPECT_EQ(config.getBadEXPCBPathMargin(), 0);
    EXPECT_EQ(config.getHeartbeatInterval(), 8);
}

TEST_F(Config, TheProcessEndsWithoutAKeywordOrWhenADaemonRefuses) {
    const auto start = [&](const std::string& torkReply, const std::vector<std::string>& ruskReplies) {
        setFile("STDERR");
        test::ScriptedDoor tork(torkDoor);
        test::ScriptedDoor rusk(ruskDoor);
        tork.replyWith(torkReply);
        rusk.replyWith(ruskReplies);
        const KESTConfig config;
    };
    EXPECT_EXIT(start(wire(0, 5), {wire(0)}), ExitedWithCode(8508 & 0xff), "SC's number .ecode = 5");
    EXPECT_EXIT(start(wire(0, 0, '\0'), {wire(0, "10.0.0.1"), wire(5)}), ExitedWithCode(8507 & 0xff),
                "remote SC's I2 net IP address .ecode = 5");

    dir.write("kest.cf", complete.substr(0, complete.find("SYS_DISK")));
    EXPECT_EXIT(start(wire(0), {wire(0)}), ExitedWithCode(255), "8525.*missing keyword SYS_DISK_DEVICE_NAME");

    dir.write("kest.cf", complete + "HEALTH_MONITOR_INTERVAL 0\n");
    EXPECT_EXIT(start(wire(0), {wire(0)}), ExitedWithCode(255),
                "8525.*error reading HEALTH_MONITOR_INTERVAL value");
}

}  // namespace
