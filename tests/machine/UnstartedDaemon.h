#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <platform/os/Clock.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "machine/Machine.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"

namespace test {

// The daemon's configuration and failover manager on controller 1, beside a real tork and a scripted rusk.
// The manager has no role and runs no thread, so a test makes single passes itself. Link kest_daemon.
class UnstartedDaemon : public testing::Test {
protected:
    explicit UnstartedDaemon(const std::string& overrides = "")
        : settingsFile(machine.directory.write("kest.cf", SETTINGS + overrides)) {
        machine.start(sim::runTork, TORK_DOOR);
        qel::setClockSpeed(1000);
        fmCfgFileName = settingsFile.c_str();
        QEL_CONFIG = machine.directory.path().c_str();
        machine.directory.write(".kest_uids.cf", "root\n");
        rusk.emplace(RUSK_DOOR).replyWith(wire(0, "127.0.0.1"));
        pKESTCfg = &config.emplace();
        pFMgr = &manager.emplace(*config);
    }

    static constexpr const char* SETTINGS =
        "I2_NET_TEST_INTERVAL 1 EXTERNAL_NET_TEST_INTERVAL 1 CLOCK_TEST_INTERVAL 1\n"
        "CONSOLE_BUS_TEST_INTERVAL 1 BAD_EXP_CB_PATH_MARGIN 50 SYS_DISK_DEVICE_NAME /\n"
        "AVAIL_DISK_SPACE_TEST_INTERVAL 1 AVAIL_DISK_SPACE_THRESHOLD 1 AVAIL_DISK_SPACE_HOLD_TIME 1\n"
        "AVAIL_SYS_MEMORY_TEST_INTERVAL 1 AVAIL_SYS_MEMORY_THRESHOLD 1 AVAIL_SYS_MEMORY_HOLD_TIME 1\n"
        "HEALTH_MONITOR_INTERVAL 1 FAILOVER_THRESHOLD 3 HEARTBEAT_INTERVAL 10 FAILOVER_RPC_TIMEOUT 1\n";

    Machine machine{1};
    const std::string settingsFile;
    LogCapture log;
    std::optional<ScriptedDoor> rusk;
    std::optional<KESTConfig> config;
    std::optional<FailoverMgr> manager;
};

}  // namespace test
