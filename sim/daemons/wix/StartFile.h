#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sim::wix {

struct StartEntry {
    std::string name;
    std::chrono::seconds delay{};
    std::vector<std::string> command;
};

// The entries of the file wix_start as it is now. What cannot be read is logged and left out.
std::vector<StartEntry> readStartFile();

}  // namespace sim::wix
