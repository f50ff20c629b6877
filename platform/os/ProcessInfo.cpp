#include <fcntl.h>

#include <platform/os/ProcessInfo.h>
#include <platform/os/UniqueFd.h>

namespace qel {

int queryProcessInfo(int entry, prpsinfo* info) {
    const UniqueFd command(::openat(entry, "comm", O_RDONLY | O_CLOEXEC));
    if (!command) return -1;

    prpsinfo found{};
    const ssize_t length = ::read(command.get(), found.pr_fname, sizeof found.pr_fname);
    if (length < 0) return -1;
    if (length > 0) found.pr_fname[length - 1] = '\0';  // The kernel ends the name with a line break.
    *info = found;
    return 0;
}

}  // namespace qel
