#pragma once

#include <string>

#include "scenarios/fixture/Scenario.h"

// What the scenarios about the controllers' roles share.

namespace test {

inline const std::string DEACTIVATION_MARKER = "/var/opt/BRAMQEL/data/.failoverDeactivated";
inline const std::string CHECKPOINT_FILE = "/var/opt/BRAMQEL/data/.failover/chkpt/kept";
inline const std::string WIX_START_FILE = "/etc/opt/BRAMQEL/QEL1.1/startup/wix_start";

// For a controller that must not take a heartbeat for lost because the host is busy. It still stops
// looking as soon as it sees one. Before it boots.
inline void bePatientWithHeartbeats(const Controller& sc) { sc.configure("HEARTBEAT_INTERVAL", "1000"); }

[[nodiscard]] inline testing::AssertionResult waitForAnswer(const Controller& sc, const std::string& verb,
                                                            const std::string& part) {
    std::string answer;
    auto found = waitUntil(sc.name() + " answers " + verb + " with \"" + part + "\"", [&] {
        answer = sc.probe({verb}).out;
        return answer.find(part) != std::string::npos;
    });
    return found ? found : found << "\n" << answer;
}

// Lets some passes of the spare's I2 test go by; each sets its time of day.
[[nodiscard]] inline testing::AssertionResult waitForStatusExchanges(const Pair& pair,
                                                                     const Controller& spare, int count) {
    auto& timeOfDay = pair.chassis().controller(spare.number()).timeOfDay;
    timeOfDay = 0;
    return waitUntil(spare.name() + " has followed its main " + std::to_string(count) + " times", [&] {
        if (timeOfDay.exchange(0) != 0) --count;
        return count == 0;
    });
}

}  // namespace test
