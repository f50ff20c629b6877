#include "health/Judgements.h"

#include <charconv>
#include <sstream>
#include <string>

#include <platform/proxies/Hardware.h>

namespace {

std::string lastLine(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    return std::string(text.substr(text.rfind('\n') + 1));
}

std::optional<unsigned long> leadingNumber(std::string_view field) {
    unsigned long number = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), number).ec != std::errc())
        return std::nullopt;
    return number;
}

// The number that a field of the last line begins with, the fields being apart by white space. From 1.
std::optional<unsigned long> numberInField(std::string_view output, int position) {
    std::istringstream line(lastLine(output));
    std::string field;
    for (int count = 0; count < position; ++count) {
        if (!(line >> field)) return std::nullopt;
    }
    return leadingNumber(field);
}

// As cut(1) with one space as the delimiter: every space ends a field, and a line without any is its own
// field whatever the position.
std::string_view spaceDelimitedField(std::string_view line, int position) {
    if (line.find(' ') == std::string_view::npos) return line;
    for (int count = 1; count < position; ++count) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return {};
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

}  // namespace

// "/dev/sda1   81234"
std::optional<unsigned long> availableDiskSpace(std::string_view dfOutput) {
    constexpr int AVAILABLE_FIELD = 2;
    return numberInField(dfOutput, AVAILABLE_FIELD);
}

// "total: 100k bytes allocated + 20k reserved = 120k used, 81234k available"
std::optional<unsigned long> availableSwap(std::string_view swapOutput) {
    constexpr int AVAILABLE_FIELD = 11;
    return leadingNumber(spaceDelimitedField(lastLine(swapOutput), AVAILABLE_FIELD));
}

bool withinMargin(unsigned failed, unsigned tested, unsigned margin) {
    return failed < margin / 100.0 * tested;
}

fmshare::TestStatusType consoleBusStatus(bool passed, qel::RoleType role, unsigned tested) {
    if (!passed && (role == qel::UNKNOWN_ROLE || tested == 0)) return fmshare::NOT_TESTED;
    return testStatus(passed);
}

unsigned consoleBusTestRegister(qel::RoleType role, int sc) {
    return role == qel::MAIN ? ExpanderBus::MainTest : ExpanderBus::cagedTest(sc);
}

bool TriggeringFaultCount::isFailoverDue(bool faulty, unsigned threshold) {
    passes = faulty ? passes + 1 : 0;
    if (threshold == 0 || passes < threshold) return false;
    passes = 0;
    return true;
}
