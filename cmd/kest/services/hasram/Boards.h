#pragma once

#include <memory>
#include <span>
#include <string_view>

#include <platform/base/Types.h>

namespace hasram {

// All that the store knows of the machine. `board` is 0 or 1; a result is 0 or says what failed.
class Boards {
public:
    virtual ~Boards() = default;

    // A transfer may also answer that tork is away (isUnavailable).
    virtual int getBytes(int board, unsigned offset, std::span<char> bytes) = 0;
    virtual int setBytes(int board, unsigned offset, std::string_view bytes) = 0;

    // The RAM's self-test, during which nobody else may write to it. Logs its failures.
    virtual int postTestsSram(int board) = 0;

    virtual bool isCSBOn(int board) = 0;            // As last heard.
    virtual bool isCSBCurrentlyOff(int board) = 0;  // Asks.
    virtual qel::RoleType getRole() = 0;
};

// The CSBs as tork and the failover manager show them.
std::unique_ptr<Boards> boardsOfThisMachine();

}  // namespace hasram
