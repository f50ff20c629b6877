#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace qel {

// Reads one of the platform's line-oriented files:
//
//     LineReader file(path);
//     for (std::string line; file.nextEntry(line);) ...
//     if (file.failed()) ...
//
// A last line without a line break is not read: its writer may not have finished it.
class LineReader {
public:
    static constexpr std::size_t MAX_LINE = 1023;

    enum class State { Reading, AtEnd, NotOpened, LineTooLong, ReadError };

    explicit LineReader(const std::string& path, std::size_t maxLength = MAX_LINE);
    // Of a file already open, whose descriptor it takes; not opened if `fd` is negative.
    explicit LineReader(int fd, std::size_t maxLength = MAX_LINE);

    // The next line, without its line break. False at the end and on a failure; after a line that is
    // too long, `line` holds its start and a further call goes on with the line after it.
    bool nextLine(std::string& line);

    // As nextLine, but passes over empty lines and those that begin with '#'.
    bool nextEntry(std::string& line);

    State state() const { return current; }
    bool opened() const { return current != State::NotOpened; }
    bool failed() const { return current != State::Reading && current != State::AtEnd; }
    int error() const { return lastErrno; }    // Why it was not opened or could not be read.
    int lineNumber() const { return number; }  // Of the line last met, from 1.

private:
    struct Close {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    std::unique_ptr<std::FILE, Close> file;
    std::size_t limit;
    State current = State::Reading;
    int lastErrno = 0;
    int number = 0;
};

}  // namespace qel
