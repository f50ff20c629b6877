#include "Words.h"

#include <strings.h>

#include <memory>

#include <libQOZ/Log.h>
#include <platform/base/CString.h>

namespace qel {

bool sameWord(std::string_view one, std::string_view other) {
    return one.size() == other.size() && ::strncasecmp(one.data(), other.data(), one.size()) == 0;
}

std::optional<Severity_t> levelNamed(std::string_view word, Severity_t highest) {
    for (int level = Severity::Debug; level <= highest; ++level) {
        if (sameWord(word, severityTags[level])) return static_cast<Severity_t>(level);
    }
    return std::nullopt;
}

std::optional<MsgMode> modeNamed(std::string_view word) {
    for (const MsgMode mode : {MsgMode::Verbose, MsgMode::Terse}) {
        if (sameWord(word, msgModeTags[mode])) return mode;
    }
    return std::nullopt;
}

char* handOver(std::string_view output) {
    return reportingAllocationFailure("file", nullptr, [&] { return newCString(output); });
}

std::optional<std::string> takeOver(char* text) {
    const std::unique_ptr<char[]> owned(text);
    if (!owned) return std::nullopt;
    return owned.get();
}

}  // namespace qel
