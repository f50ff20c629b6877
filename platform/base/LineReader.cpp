#include <unistd.h>

#include <cerrno>

#include <platform/base/LineReader.h>

namespace qel {

LineReader::LineReader(const std::string& path, std::size_t maxLength)
    : file(std::fopen(path.c_str(), "re")), limit(maxLength) {
    if (file) return;
    current = State::NotOpened;
    lastErrno = errno;
}

LineReader::LineReader(int fd, std::size_t maxLength)
    : file(fd >= 0 ? ::fdopen(fd, "r") : nullptr), limit(maxLength) {
    if (file) return;
    current = State::NotOpened;
    lastErrno = fd >= 0 ? errno : EBADF;
    if (fd >= 0) ::close(fd);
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
