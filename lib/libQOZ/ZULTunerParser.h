#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Working values that are no values.
inline constexpr int SYNTAX_ERR = -20;
inline constexpr int MISSING_TAG = -30;

// Reads "keyword = number" lines into one working value for each keyword, and logs what is wrong with them.
class ZULTunerParser {
public:
    static constexpr std::size_t KEYWORD_COUNT = 19;

    enum class Errors { Syntax, InvalidValue, UnknownParameter, MissingParameter };

    ZULTunerParser() { values.fill(MISSING_TAG); }

    void parseTunerTag(const char* line, int lineNum);

    // The index of a keyword in lower case, or -1.
    static int checkParam(std::string_view keyword);

    // The number that `value`, a part of `line`, begins with; or SYNTAX_ERR.
    static int checkValue(const char* line, std::string_view value, int lineNum);

    // `text` is the line or, for a missing parameter, its keyword.
    static void sendErrMsg(Errors kind, const char* text, int lineNum);

    void setTunerInterpreterBuf(std::size_t keyword, int value) { values.at(keyword) = value; }
    int workingValue(std::size_t keyword) const { return values.at(keyword); }

private:
    std::array<int, KEYWORD_COUNT> values{};
};
