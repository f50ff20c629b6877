#pragma once

#include <string_view>

namespace qel {

// A copy for a record of the public interface, whose holder releases it with delete[].
inline char* newCString(std::string_view text) {
    char* copy = new char[text.size() + 1];
    copy[text.copy(copy, text.size())] = '\0';
    return copy;
}

}  // namespace qel
