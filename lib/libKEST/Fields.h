#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <libKEST/kestUtils.h>

// The fields of a line in the checkpoint list or in a list of commands.

namespace qel {

// Every ':' ends one, so there is at least one, and any may be empty.
inline std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// What kestStripSpaces leaves of it.
inline std::string stripped(const std::string& field) {
    std::string text;
    kestStripSpaces(field.c_str(), text);
    return text;
}

}  // namespace qel
