#include <cerrno>
#include <iostream>

#include "daemons/Daemons.h"

// The build makes one program of this for each daemon.
int main() {
    try {
        const sim::Chassis chassis;
        sim::RUN_DAEMON({chassis, sim::thisController()});
    } catch (const std::exception& failure) {
        std::cerr << program_invocation_short_name << ": " << failure.what() << '\n';
        return 1;
    }
}
