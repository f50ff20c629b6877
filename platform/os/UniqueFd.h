#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qel {

// Owns a descriptor. Closing it leaves errno alone, so a failure can be reported after the clean-up.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int owned) : fd(owned) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    explicit operator bool() const { return fd >= 0; }
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

    void reset(int owned = -1) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        fd = owned;
        errno = error;
    }

private:
    int fd = -1;
};

}  // namespace qel
