#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

inline std::string_view afterWhiteSpace(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(WHITE_SPACE), text.size()));
}

inline std::string_view firstWord(std::string_view text) {
    text = afterWhiteSpace(text);
    return text.substr(0, text.find_first_of(WHITE_SPACE));
}

inline std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& letter : lower) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return lower;
}

}  // namespace qel
