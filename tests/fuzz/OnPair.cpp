// Boots a pair whose MAIN has the driver of the services for its daemon, and waits for that to end. The
// arguments are the driver's.

#include <iostream>
#include <thread>

#include "fuzz/Playground.h"
#include "scenarios/fixture/Scenario.h"

namespace {

using namespace std::chrono_literals;
using Fuzzing = test::Scenario;

constexpr const char* START_FILE = "/etc/opt/BRAMQEL/QEL1.1/startup/wix_start";

std::string driverCommand = "fuzz-services -artifact_prefix=/var/crash/";

TEST_F(Fuzzing, NoRequestBringsTheDaemonDown) {
    std::string daemons = sc0.read(START_FILE);
    const std::string_view program = "kest";
    sc0.write(START_FILE, daemons.replace(daemons.rfind(program), program.size(), driverCommand));
    configure("FAILOVER_THRESHOLD", "1000000");  // An injected fault is not to cost the driver its role.
    ASSERT_TRUE(up());

    sc0.write(fuzz::PLAYGROUND_FILE, "content");
    while (sc0.boots() == 1 && test::occurrences(journal(), "sc0 exited kest") == 0) {
        std::this_thread::sleep_for(1s);
    }
    ASSERT_THAT(journal(), testing::HasSubstr("sc0 exited kest status 0\n"));
    std::cout << sc0.console();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) driverCommand += std::string(" ") + argv[i];
    return RUN_ALL_TESTS();
}
