#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>

#include <platform/os/Pipe.h>
#include <platform/os/Spawn.h>

#include "Launch.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int SIGNAL_EXIT_BASE = 128;

// False when the deadline comes first.
bool awaitReadable(int fd, Deadline deadline) {
    constexpr milliseconds longestPoll = 1h;
    while (true) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= 0ms) return false;
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(std::min(left, longestPoll).count())) > 0) return true;
    }
}

// Leaves the child to be collected, so that its number cannot pass to another process.
bool hasEnded(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool endsBefore(pid_t child, Deadline deadline) {
    // Without the descriptor, of which there may be none left, this comes down to looking now and then.
    constexpr auto lookAgainAfter = 100ms;
    const UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    while (!hasEnded(child)) {
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        awaitReadable(end.get(), end ? deadline : std::min(deadline, now + lookAgainAfter));
    }
    return true;
}

// False when the deadline comes before the end.
bool readToEnd(int fd, std::string& bytes, Deadline deadline) {
    std::array<char, 4096> buffer;
    while (awaitReadable(fd, deadline)) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(fd, buffer.data(), buffer.size()));
        if (count <= 0) return true;
        bytes.append(buffer.data(), count);
    }
    return false;
}

}  // namespace

int Outcome::exitCode() const {
    if (failure != Failure::None) return -1;
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : SIGNAL_EXIT_BASE + WTERMSIG(waitStatus);
}

Child::Child(const Command& command) : abandon(command.abandon) {
    if (command.timeLimit) deadline = steady_clock::now() + *command.timeLimit;
    process = launch(command, outcome);
}

Child::~Child() {
    if (process < 0) return;
    kill();
    wait();
}

void Child::kill() const {
    if (deadline) ::kill(-process, SIGKILL);
    ::kill(process, SIGKILL);  // It may have left its group.
}

Outcome Child::wait() {
    if (process < 0) return outcome;
    if (deadline) {
        const std::stop_callback whenAbandoned(abandon, [this] { kill(); });
        if (!endsBefore(process, *deadline)) outcome.timedOut = true;
    }
    if (outcome.timedOut) kill();
    if (TEMP_FAILURE_RETRY(::waitpid(process, &outcome.waitStatus, 0)) < 0) {
        outcome = {Outcome::Failure::Wait, errno};
    }
    process = -1;
    return outcome;
}

Outcome run(const Command& command) { return Child(command).wait(); }

Outcome runAndRead(Command command, std::string& output) {
    Pipe pipe;
    if (!pipe.open()) return {Outcome::Failure::Output, errno};
    command.output = pipe.writeEnd.get();
    Child child(command);
    pipe.writeEnd.reset();
    if (child.started() && !readToEnd(pipe.readEnd.get(), output, child.deadline.value_or(Deadline::max()))) {
        child.outcome.timedOut = true;
    }
    return child.wait();
}

}  // namespace qel
