#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace qel {

// Decimal, octal (0...) or hexadecimal (0x...), within 32 bits, with nothing left over.
inline std::optional<int> wholeInteger(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 0);
    const bool whole = !text.empty() && end == text.c_str() + text.size();
    if (!whole || errno != 0 || !std::in_range<int>(value)) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace qel
