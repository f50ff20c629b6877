#pragma once

#include <cerrno>
#include <new>

namespace qel::door {

// Runs `work`, which gives 0 or an errno value, and reports as a system call does.
template <class Work>
int asSystemCall(Work work) {
    int error = 0;
    try {
        error = work();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error == 0) return 0;
    errno = error;
    return -1;
}

}  // namespace qel::door
