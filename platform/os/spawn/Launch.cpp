#include "Launch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>

#include <platform/os/Pipe.h>
#include <platform/os/Users.h>

// The child is made with vfork, which costs the same however large the parent is. Until it execs it
// borrows the parent's memory, in which other threads go on running: it may make system calls and nothing
// else. Whatever it needs is therefore prepared beforehand, and a failure goes back through a pipe.

namespace qel {
namespace {

using Failure = Outcome::Failure;

constexpr int STREAM_COUNT = 3;
constexpr int NOT_STARTED = 255;
constexpr mode_t OUTPUT_MODE = 0666;

struct Plan {
    const Command& command;
    const char* program;
    std::vector<char*> argv;
    std::optional<std::vector<gid_t>> groups;
};

struct Report {
    Failure failure;
    int error;
};

Plan prepare(const Command& command) {
    const bool named = !command.program.empty() || command.arguments.empty();
    Plan plan{command, (named ? command.program : command.arguments.front()).c_str(), {}, {}};
    for (const std::string& argument : command.arguments) {
        plan.argv.push_back(const_cast<char*>(argument.c_str()));
    }
    plan.argv.push_back(nullptr);

    // Anybody but root can only stay who they are, and may not set even the groups that they have.
    if (command.uid && ::geteuid() == 0) {
        const std::optional<User> user = findUser(*command.uid);
        plan.groups = user ? groupsOf(*user) : std::vector<gid_t>();
    }
    return plan;
}

// The C library's wrappers would have every thread of the parent change its ids too.
Failure changeIdentity(const Plan& plan) {
    const Command& command = plan.command;
    if (plan.groups && ::syscall(SYS_setgroups, plan.groups->size(), plan.groups->data()) != 0) {
        return Failure::SetGroup;
    }
    if (const auto gid = command.gid; gid && ::syscall(SYS_setresgid, *gid, *gid, *gid) != 0) {
        return Failure::SetGroup;
    }
    if (const auto uid = command.uid; uid && ::syscall(SYS_setresuid, *uid, *uid, *uid) != 0) {
        return Failure::SetUser;
    }
    return Failure::None;
}

// Emptied only once it is known what was opened; O_NONBLOCK keeps a planted pipe from holding the open.
int openOutputFile(const char* path) {
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, OUTPUT_MODE);
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) return -1;
    if (S_ISCHR(file.st_mode)) return fd;
    if (!S_ISREG(file.st_mode) || file.st_nlink != 1) {
        errno = EPERM;
        return -1;
    }
    if (::ftruncate(fd, 0) != 0) return -1;
    // Only root can take over another's file; for the others it is enough that they may write to it.
    if (::fchown(fd, ::getuid(), static_cast<gid_t>(-1)) != 0 && errno != EPERM) return -1;
    return fd;
}

int openStream(const Stream& stream) {
    if (const auto* file = std::get_if<OutputFile>(&stream)) return openOutputFile(file->path.c_str());
    if (const int* fd = std::get_if<int>(&stream)) return *fd;
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

// A copy that is out of the way of the standard streams, any of which the parent may have closed.
int setAside(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, STREAM_COUNT); }

bool sameFile(const Stream& one, const Stream& other) {
    const auto* first = std::get_if<OutputFile>(&one);
    const auto* second = std::get_if<OutputFile>(&other);
    return first != nullptr && second != nullptr && first->path == second->path;
}

Failure connectStreams(const Command& command) {
    const int input = setAside(openStream(command.input));
    if (input < 0) return Failure::Input;
    const int output = setAside(openStream(command.output));
    if (output < 0) return Failure::Output;
    const int errors =
        sameFile(command.output, command.errors) ? output : setAside(openStream(command.errors));
    if (errors < 0) return Failure::Errors;

    if (::dup2(input, STDIN_FILENO) < 0) return Failure::Input;
    if (::dup2(output, STDOUT_FILENO) < 0) return Failure::Output;
    if (::dup2(errors, STDERR_FILENO) < 0) return Failure::Errors;
    return Failure::None;
}

void closeOthersOnExec() {
    if (::close_range(STREAM_COUNT, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11.
    for (int fd = ::getdtablesize() - 1; fd >= STREAM_COUNT; --fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void resetSignals() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Comes back only after a failure.
Failure becomeProgram(const Plan& plan) {
    if (plan.command.timeLimit) ::setpgid(0, 0);
    if (const Failure failure = changeIdentity(plan); failure != Failure::None) return failure;
    // Nobody would be left to enforce the limit. A change of identity would undo this.
    if (plan.command.timeLimit) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const Failure failure = connectStreams(plan.command); failure != Failure::None) return failure;
    closeOthersOnExec();
    resetSignals();
    ::execvp(plan.program, plan.argv.data());
    return Failure::Exec;
}

[[noreturn, gnu::noinline]] void runChild(const Plan& plan, int reportPipe) {
    const int parent = reportPipe < STREAM_COUNT ? setAside(reportPipe) : reportPipe;
    const Report report{becomeProgram(plan), errno};
    [[maybe_unused]] const ssize_t written = ::write(parent, &report, sizeof report);
    ::_exit(NOT_STARTED);
}

// A function of its own, so that the child has no variable of the parent's within reach.
[[gnu::noinline]] pid_t forkChild(const Plan& plan, int reportPipe) {
    const pid_t pid = ::vfork();
    if (pid == 0) runChild(plan, reportPipe);
    return pid;
}

// No handler of the parent's may run in the child.
pid_t forkWithSignalsBlocked(const Plan& plan, int reportPipe) {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = forkChild(plan, reportPipe);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return pid;
}

}  // namespace

pid_t launch(const Command& command, Outcome& outcome) {
    const Plan plan = prepare(command);
    Pipe reports;
    const pid_t pid = reports.open() ? forkWithSignalsBlocked(plan, reports.writeEnd.get()) : -1;
    if (pid < 0) {
        outcome = {Failure::Fork, errno};
        return -1;
    }
    reports.writeEnd.reset();

    Report report{};
    if (TEMP_FAILURE_RETRY(::read(reports.readEnd.get(), &report, sizeof report)) <= 0) return pid;
    TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));
    outcome = {report.failure, report.error};
    return -1;
}

}  // namespace qel
