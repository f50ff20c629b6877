#include "base/Settings.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <sstream>
#include <variant>

#include <libQOZ/Log.h>

namespace {

struct Keyword {
    const char* name;
    std::variant<unsigned Settings::*, double Settings::*, std::string Settings::*> value;
};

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
    Keyword{"HEALTH_MONITOR_INTERVAL", &Settings::healthMonitorInterval},
    Keyword{"SYS_DISK_DEVICE_NAME", &Settings::sysDiskDeviceName},
    Keyword{"BAD_EXP_CB_PATH_MARGIN", &Settings::badEXPCBPathMargin},
    Keyword{"FAILOVER_THRESHOLD", &Settings::failoverThreshold},
    Keyword{"HEARTBEAT_INTERVAL", &Settings::heartbeatInterval},
    Keyword{"FAILOVER_RPC_TIMEOUT", &Settings::rpcTimeoutMilliseconds},
};

class Words {
public:
    explicit Words(std::string_view text) : stream(std::string(text)) {}

    std::optional<std::string> next() {
        std::string word;
        return stream >> word ? std::optional(word) : std::nullopt;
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
};

// Every number of the file is used as an unsigned one in the end.
template <class Number>
bool parse(std::string_view word, Number& value) {
    if (word.starts_with('+')) word.remove_prefix(1);
    Number parsed{};
    const auto [end, error] = std::from_chars(word.begin(), word.end(), parsed);
    const bool fits = parsed >= Number{} && parsed <= std::numeric_limits<unsigned>::max();
    if (error != std::errc() || end != word.end() || !fits) return false;
    value = parsed;
    return true;
}

bool parse(std::string_view word, std::string& value) {
    value = word;
    return true;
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
        if (!std::visit([&](auto member) { return parse(*value, this->*member); }, keyword->value)) {
            QEL_LOG(Severity::Err, KEST_CFG_FILE_ERROR,
                    std::string("error reading ") + keyword->name + " value.");
            return false;
        }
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
