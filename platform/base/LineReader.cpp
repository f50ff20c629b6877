#include <cerrno>

#include <platform/base/LineReader.h>

namespace qel {

LineReader::LineReader(const std::string& path, std::size_t maxLength)
    : file(std::fopen(path.c_str(), "re")), limit(maxLength) {
    if (file) return;
    current = State::NotOpened;
    lastErrno = errno;
}

bool LineReader::nextLine(std::string& line) {
    if (current != State::Reading && current != State::LineTooLong) return false;
    line.clear();
    bool tooLong = false;
    int c = 0;
    while ((c = getc_unlocked(file.get())) != EOF && c != '\n') {
        tooLong = line.size() == limit;
        if (!tooLong) line += static_cast<char>(c);
    }

    if (std::ferror(file.get()) != 0) {
        current = State::ReadError;
        lastErrno = errno;
    } else if (c == EOF && !tooLong) {
        current = State::AtEnd;
    } else {
        current = tooLong ? State::LineTooLong : State::Reading;
        ++number;
    }
    return current == State::Reading;
}

bool LineReader::nextEntry(std::string& line) {
    while (nextLine(line)) {
        if (!line.empty() && line.front() != '#') return true;
    }
    return false;
}

}  // namespace qel
