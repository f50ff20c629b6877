#include "base/Settings.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <variant>

#include <libQOZ/Log.h>

namespace {

// Every number of the file is used as an unsigned one in the end.
constexpr double HIGHEST = std::numeric_limits<unsigned>::max();

// The values that leave the daemon judging only by what it has measured; others are refused like a word
// that is no number.
struct Range {
    double lowest = 0;
    double highest = HIGHEST;

    bool holds(double value) const { return value >= lowest && value <= highest; }
};

struct Keyword {
    const char* name;
    std::variant<unsigned Settings::*, double Settings::*, std::string Settings::*> value;
    Range range{};
};

// 0 would judge the same test results again and again, and fail over in a moment.
constexpr Range HEALTH_MONITOR_RANGE{.lowest = 1};
// 0 would look for no beat at all before taking over; the longest wait, three intervals, must be countable.
constexpr Range HEARTBEAT_RANGE{.lowest = 1, .highest = HIGHEST / 3};
// Without a moment to connect, a sound peer would look lost.
constexpr Range RPC_TIMEOUT_RANGE{.lowest = 1};

constexpr std::array keywords{
    Keyword{"I2_NET_TEST_INTERVAL", &Settings::i2NetTestInterval},
    Keyword{"EXTERNAL_NET_TEST_INTERVAL", &Settings::externalNetTestInterval},
    Keyword{"CLOCK_TEST_INTERVAL", &Settings::clockTestInterval},
    Keyword{"AVAIL_DISK_SPACE_TEST_INTERVAL", &Settings::availDiskSpaceTestInterval},
    Keyword{"AVAIL_DISK_SPACE_THRESHOLD", &Settings::availDiskSpaceThreshold},
    Keyword{"AVAIL_DISK_SPACE_HOLD_TIME", &Settings::availDiskSpaceHoldTime},
    Keyword{"AVAIL_SYS_MEMORY_TEST_INTERVAL", &Settings::availSysMemoryTestInterval},
    Keyword{"AVAIL_SYS_MEMORY_THRESHOLD", &Settings::availSysMemoryThreshold},
    Keyword{"AVAIL_SYS_MEMORY_HOLD_TIME", &Settings::availSysMemoryHoldTime},
    Keyword{"CONSOLE_BUS_TEST_INTERVAL", &Settings::consoleBusTestInterval},
    Keyword{"HEALTH_MONITOR_INTERVAL", &Settings::healthMonitorInterval, HEALTH_MONITOR_RANGE},
    Keyword{"SYS_DISK_DEVICE_NAME", &Settings::sysDiskDeviceName},
    Keyword{"BAD_EXP_CB_PATH_MARGIN", &Settings::badEXPCBPathMargin},
    Keyword{"FAILOVER_THRESHOLD", &Settings::failoverThreshold},
    Keyword{"HEARTBEAT_INTERVAL", &Settings::heartbeatInterval, HEARTBEAT_RANGE},
    Keyword{"FAILOVER_RPC_TIMEOUT", &Settings::rpcTimeoutMilliseconds, RPC_TIMEOUT_RANGE},
};

class Words {
public:
    explicit Words(std::string_view text) : stream(std::string(text)) {}

    std::optional<std::string> next() {
        if (rest) return std::exchange(rest, std::nullopt);
        std::string word;
        return stream >> word ? std::optional(word) : std::nullopt;
    }

    // What follows a number in its word is read as the next word, as a stream reads them.
    void putBack(std::string_view tail) {
        if (!tail.empty()) rest = std::string(tail);
    }

    std::optional<std::string> nextOutsideComments() {
        // What a comment's line holds beyond this is read as words.
        constexpr int commentLimit = 80;
        auto word = next();
        for (; word && word->starts_with('#'); word = next()) stream.ignore(commentLimit, '\n');
        return word;
    }

private:
    std::istringstream stream;
    std::optional<std::string> rest;
};

// How much of the word the value takes, which for a number is as much as reads as one.
template <class Number>
std::optional<std::size_t> parse(std::string_view word, Number& value, const Range& range) {
    const char* start = word.data() + (word.starts_with('+') ? 1 : 0);
    Number parsed{};
    const auto [end, error] = std::from_chars(start, word.data() + word.size(), parsed);
    if (error != std::errc() || !range.holds(static_cast<double>(parsed))) return std::nullopt;
    value = parsed;
    return end - word.data();
}

std::optional<std::size_t> parse(std::string_view word, std::string& value, const Range&) {
    value = word;
    return word.size();
}

}  // namespace

bool Settings::readValues(std::string_view text) {
    Words words(text);
    while (const auto word = words.nextOutsideComments()) {
        const auto* keyword = std::ranges::find_if(keywords, [&](const Keyword& candidate) {
            return strcasecmp(candidate.name, word->c_str()) == 0;
        });
        if (keyword == keywords.end()) continue;

        const auto value = words.next();
        if (!value) break;
        const std::optional<std::size_t> taken = std::visit(
            [&](auto member) { return parse(*value, this->*member, keyword->range); }, keyword->value);
        if (!taken) {
            QEL_LOG(Severity::Err, KEST_CFG_FILE_ERROR,
                    std::string("error reading ") + keyword->name + " value.");
            return false;
        }
        words.putBack(std::string_view(*value).substr(*taken));
        given.insert(keyword->name);
    }
    return true;
}

std::vector<std::string_view> Settings::missingKeywords() const {
    std::vector<std::string_view> missing;
    for (const Keyword& keyword : keywords) {
        if (!given.contains(keyword.name)) missing.emplace_back(keyword.name);
    }
    return missing;
}

void Settings::readUsers(std::string_view text) {
    validUsers.clear();
    Words words(text);
    while (const auto word = words.nextOutsideComments()) {
        if (word->find_first_not_of(',') == std::string::npos) break;
        std::istringstream names(*word);
        for (std::string name; std::getline(names, name, ',');) {
            if (!name.empty()) validUsers.push_back(name);
        }
    }
}
