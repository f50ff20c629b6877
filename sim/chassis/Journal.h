#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <platform/os/Clock.h>
#include <platform/os/UniqueFd.h>

namespace sim {

// What happened in the machine, in the order in which it happened, one event a line:
//
//     <gethrtime()> <sc0, sc1 or chassis> <event>
//
// Any thread of any process may add to it. The events:
//
//     boot | self-test failed | halt | reset | power-off | power-on     (the last four: requests, once
//     served) break <fault> | repair <fault> started <daemon> | exited <daemon> <status, signal or error> <n>
//     | gave-up <daemon> tork role becoming-main | tork role main | tork role spare | tork refused
//     becoming-main tork clock-source <sc> wix role becoming-main | wix role main | wix role spare rusk role
//     main | rusk role becoming-main | rusk role spare rusk floating up | rusk floating down olm failover
//     <text> | olm takeover <text> | olm main | olm spare | olm state <text> olm recovery-failed <text>
//     chassis: <board> on | <board> off | break heartbeat | repair heartbeat
class Journal {
public:
    static constexpr int CHASSIS = -1;  // In place of a controller's number.

    struct Entry {
        hrtime_t time = 0;
        int sc = CHASSIS;
        std::string event;
    };

    // Makes the file if there is none. Throws std::system_error.
    explicit Journal(std::string filePath);

    void record(int sc, std::string_view event) const;

    std::string text() const;
    std::vector<Entry> entries() const;

private:
    std::string path;
    qel::UniqueFd file;
};

// "sc0"
inline std::string controllerName(int sc) { return "sc" + std::to_string(sc); }

}  // namespace sim
