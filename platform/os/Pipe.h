#pragma once

#include <fcntl.h>

#include <platform/os/UniqueFd.h>

namespace qel {

// Both ends are closed on exec.
struct Pipe {
    // False with errno.
    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd.reset(ends[0]);
        writeEnd.reset(ends[1]);
        return true;
    }

    UniqueFd readEnd;
    UniqueFd writeEnd;
};

}  // namespace qel
