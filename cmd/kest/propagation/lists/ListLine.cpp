#include "propagation/lists/ListLine.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <libKEST/kestUtils.h>
#include <platform/base/LineReader.h>

namespace propagation {
namespace {

constexpr std::string_view SEPARATORS = ":\n";

enum Field : std::size_t { Source, Periodic, Interval, FirstOption };

// A run of separators counts as one.
std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    for (auto start = line.find_first_not_of(SEPARATORS); start != std::string_view::npos;) {
        const auto end = line.find_first_of(SEPARATORS, start);
        kestStripSpaces(std::string(line.substr(start, end - start)).c_str(), fields.emplace_back());
        start = line.find_first_not_of(SEPARATORS, end);
    }
    return fields;
}

std::optional<int> wholeNumber(const std::string& field) {
    char* end = nullptr;
    const long long number = std::strtoll(field.c_str(), &end, 0);
    if (*end != '\0' || !std::in_range<int>(number)) return std::nullopt;
    return static_cast<int>(number);
}

hasramshare::HASramKey keyAt(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) return {};
    // Unsigned, so that a wild number gives a wild key and no overflow. The store refuses it.
    const auto number = static_cast<unsigned>(std::atoi(fields[index].c_str()));
    return static_cast<hasramshare::HASramKey>(number + hasramshare::FIRST_FILE_KEY);
}

void readOptions(const std::vector<std::string>& fields, FileProp& entry) {
    if (fields.size() <= FirstOption) return;
    if (fields[FirstOption] == "hasram") {
        entry.hasramKey = keyAt(fields, FirstOption + 1);
        return;
    }
    entry.destFile = fields[FirstOption];
    if (fields.size() > FirstOption + 1 && fields[FirstOption + 1] == "csbsram") {
        entry.hasramKey = keyAt(fields, FirstOption + 2);
    }
}

}  // namespace

std::optional<FileProp> parseStr(std::string_view line) {
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() < FirstOption) return std::nullopt;
    const std::optional<int> periodic = wholeNumber(fields[Periodic]);
    const std::optional<int> interval = wholeNumber(fields[Interval]);
    if (!periodic || !interval) return std::nullopt;

    FileProp entry{.srcFile = fields[Source],
                   .destFile = fields[Source],
                   .periodic = *periodic != 0,
                   .countdown = *interval,
                   .interval = *interval};
    readOptions(fields, entry);
    return entry;
}

std::string_view firstField(std::string_view line) {
    return line.substr(0, line.find_first_of(SEPARATORS, line.find_first_not_of(SEPARATORS)));
}

std::optional<std::string> userListLine(const FileProp& entry) {
    // The field has no sign, and a negative interval works as 0.
    const std::string line =
        entry.srcFile + (entry.periodic ? ":1:" : ":0:") + std::to_string(std::max(entry.interval, 0));
    const std::optional<FileProp> readBack = parseStr(line);
    if (line.size() > qel::LineReader::MAX_LINE || !readBack || readBack->srcFile != entry.srcFile) {
        return std::nullopt;
    }
    return line + '\n';
}

}  // namespace propagation
