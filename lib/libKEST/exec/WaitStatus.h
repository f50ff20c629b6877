#pragma once

#include <sys/wait.h>

#include <libQOZ/Log.h>

namespace qel {

// The exit code; SYSTEM_FAILED, logged, when a core file was left; else the status as it is.
inline int decodeWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (!WIFSIGNALED(status) || !WCOREDUMP(status)) return status;
    QEL_LOG(Severity::Err, SYSTEM_FAILED, "signal no.", WTERMSIG(status));
    return SYSTEM_FAILED;
}

}  // namespace qel
