#pragma once

#include <optional>
#include <string_view>

#include <libKEST/fmshare.h>

// What the health tests make of their measurements.

constexpr fmshare::TestStatusType testStatus(bool passed) {
    return passed ? fmshare::PASSED : fmshare::FAILED;
}

// The KB available according to the output of "df -b" for one device, and to that of "swap -s".
std::optional<unsigned long> availableDiskSpace(std::string_view dfOutput);
std::optional<unsigned long> availableSwap(std::string_view swapOutput);

// Whether fewer than `margin` per cent of the tested paths failed. With none tested it is false.
bool withinMargin(unsigned failed, unsigned tested, unsigned margin);

// Nothing is known about the console bus without a role or without a powered board.
fmshare::TestStatusType consoleBusStatus(bool passed, qel::RoleType role, unsigned tested);

// The register on an expander board that controller `sc` may use for the test in its role.
unsigned consoleBusTestRegister(qel::RoleType role, int sc);

// The main's passes in a row that found a triggering fault. A failover is due when the count reaches the
// threshold, or is past it because the threshold was lowered meanwhile; the count then starts again. A
// threshold of 0 is never reached.
class TriggeringFaultCount {
public:
    bool isFailoverDue(bool faulty, unsigned threshold);

private:
    unsigned passes = 0;
};
