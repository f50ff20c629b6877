#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz drivers share. The first byte of an input chooses one of the driver's targets, which gets
// the rest. A fault is a sanitizer's report, an exception, a hang or an expectation that does not hold.

namespace fuzz {

struct Target {
    std::function<void(std::string_view input)> run;
    std::vector<std::string> seeds;
};

// Each driver defines it. It is called once, before the first input, and may prepare the process.
std::vector<Target> targets();

// Ends the process, so that the input is kept, unless it holds.
void expect(bool holds, const char* what);

// From here on the log goes nowhere, and is only looked at for arguments that do not fit their message.
void watchLog();

// The first byte, which is removed; 0 if there is none.
unsigned takeByte(std::string_view& input);

// The first `count` bytes, or as many as there are.
std::string_view takeBytes(std::string_view& input, std::size_t count);

// Up to the first NUL, which is removed too.
std::string takeText(std::string_view& input);

}  // namespace fuzz
