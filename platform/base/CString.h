#pragma once

#include <optional>
#include <string_view>

namespace qel {

// A copy for a caller of the public interface, who releases it with delete[]; null for no text.
// Throws std::bad_alloc.
inline char* newCString(std::optional<std::string_view> text) {
    if (!text) return nullptr;
    char* copy = new char[text->size() + 1];
    copy[text->copy(copy, text->size())] = '\0';
    return copy;
}

}  // namespace qel
