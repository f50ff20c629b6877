#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t MAX_LINE_LEN = 80;    // With the terminator.
inline constexpr std::size_t MAX_FILE_SIZE = 512;  // Lines, with the end marker.

// A page of the tuning file's lines, and a place in it.
class ZULTunerTokenizer {
public:
    enum TokenType : int { IGNORED = 0, BLANK = 1, TUNING_LINE = 2 };

    // Reads the file up to a line that is too long or one too many. 0 or -1.
    int getPage(const char* path);

    // Goes to the next line, at first to the first. 0, or -1 at the end.
    int nextToken();

    int getLineNum() const { return static_cast<int>(lineNumber); }  // From 1.
    const char* getTokenString() const;                              // Empty when at no line.
    TokenType getTokenType() const;

    void updateBuffer(int lineNum, const char* text);

    // Writes the page as the whole file. 0 or -1; a page that was not all of its file is refused.
    int updatePage(const char* path);

private:
    std::vector<std::string> lines;
    std::size_t lineNumber = 0;
    bool wholeFile = false;
};
