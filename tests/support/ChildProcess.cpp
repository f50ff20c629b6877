#include "support/ChildProcess.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <system_error>

namespace test {
namespace {

// An exception ends the child, which must not go on with the tests.
[[noreturn]] void runChild(const std::function<int()>& body) noexcept {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int()>& body) {
    std::fflush(nullptr);
    child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) runChild(body);
}

int ChildProcess::wait() {
    if (ended) return result;
    int status = 0;
    TEMP_FAILURE_RETRY(waitpid(child, &status, 0));
    ended = true;
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

void ChildProcess::kill() {
    if (!ended) ::kill(child, SIGKILL);
    wait();
}

}  // namespace test
