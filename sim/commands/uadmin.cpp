// uadmin 2 0: shuts this controller down and halts it. Its disk needs no flushing.

#include <iostream>
#include <string_view>

#include <sim/chassis/Chassis.h>

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "2" || std::string_view(argv[2]) != "0") {
        std::cerr << "usage: uadmin 2 0\n";
        return 2;
    }
    try {
        sim::Chassis().request(sim::thisController(), sim::Request::Halt);
        std::cerr << "uadmin: the controller did not halt\n";
    } catch (const std::exception& failure) {
        std::cerr << "uadmin: " << failure.what() << '\n';
    }
    return EXIT_FAILURE;
}
