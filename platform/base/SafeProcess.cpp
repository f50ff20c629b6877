/*
 * Runs commands as the effective user, either through the shell or directly. popen_safe ties each
 * stream to its child in a shared, locked table, and pclose_safe takes the child out again to wait
 * for it. system_safe and readCommandOutput wait within the call and keep nothing.
 */
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <platform/base/SafeProcess.h>
#include <platform/os/Pipe.h>

namespace {

constexpr const char* SHELL = "/bin/sh";

qel::Command asEffectiveUser(std::vector<std::string> arguments) {
    qel::Command command{.arguments = std::move(arguments)};
    if (::getuid() != ::geteuid()) command.uid = ::geteuid();
    return command;
}

// A daemon may have closed its standard streams.
qel::Stream inheritedIfOpen(int fd) {
    // On a closed descriptor fcntl gives -1. One marked close-on-exec is not meant for children,
    // such as a file that got the number of a closed stream, so the command gets the null device
    // instead.
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0 ? qel::Stream(fd) : qel::NullDevice();
}

qel::Command shellCommand(const char* text) {
    // The "--" ends the shell's options, so a command text that starts with "-" is still taken as
    // the command.
    qel::Command command = asEffectiveUser({SHELL, "-c", "--", text});
    command.output = inheritedIfOpen(STDOUT_FILENO);
    command.errors = inheritedIfOpen(STDERR_FILENO);
    return command;
}

// The child behind each open stream.
class PipedChildren {
public:
    // Never destroyed: a thread may close its stream while the process exits.
    static PipedChildren& all() {
        static auto* children = new PipedChildren;
        return *children;
    }

    void add(std::FILE* stream, std::unique_ptr<qel::Child> child) {
        const std::scoped_lock lock(mutex);
        byStream[stream] = std::move(child);
    }

    // Removes the entry under the lock, so one caller at most gets the child. The caller waits
    // after the lock is released, and a slow command does not hold up other streams.
    std::unique_ptr<qel::Child> take(std::FILE* stream) {
        const std::scoped_lock lock(mutex);
        auto found = byStream.extract(stream);
        return found ? std::move(found.mapped()) : nullptr;
    }

private:
    std::mutex mutex;
    std::map<std::FILE*, std::unique_ptr<qel::Child>> byStream;
};

template <class Result>
Result failWith(int error, Result result) {
    errno = error;
    return result;
}

}  // namespace

std::FILE* popen_safe(const char* command, const char* mode) {
    if (command == nullptr || mode == nullptr || std::string_view(mode) != "r") {
        return failWith(EINVAL, nullptr);
    }
    qel::Pipe pipe;
    if (!pipe.open()) return nullptr;
    qel::Command shell = shellCommand(command);
    // Replaces the inherited standard output; errors still go where the caller's go.
    shell.output = pipe.writeEnd.get();
    auto child = std::make_unique<qel::Child>(shell);
    if (!child->started()) return failWith(child->wait().error, nullptr);

    std::FILE* stream = ::fdopen(pipe.readEnd.get(), "r");
    if (stream == nullptr) return nullptr;
    // The stream now owns the descriptor and fclose will close it, so the pipe has to give it up.
    pipe.readEnd.release();
    PipedChildren::all().add(stream, std::move(child));
    return stream;
}

int pclose_safe(std::FILE* stream) {
    const std::unique_ptr<qel::Child> child = PipedChildren::all().take(stream);
    // A stream that popen_safe did not make is left open.
    if (!child) return failWith(ECHILD, -1);
    // Closed before the wait: a command blocked on a full pipe would otherwise never end, nor
    // would the wait.
    std::fclose(stream);
    const qel::Outcome outcome = child->wait();
    return outcome.failure == qel::Outcome::Failure::None ? outcome.exitCode() : failWith(outcome.error, -1);
}

int system_safe(const char* command) {
    // AT_EACCESS tests with the effective uid, which is the one the command would run as.
    if (command == nullptr) return ::faccessat(AT_FDCWD, SHELL, X_OK, AT_EACCESS) == 0 ? 1 : 0;
    const qel::Outcome outcome = qel::run(shellCommand(command));
    // The undecoded status, unlike pclose_safe: a command that exits with 3 gives 3 there and 768
    // here.
    return outcome.failure == qel::Outcome::Failure::None ? outcome.waitStatus : failWith(outcome.error, -1);
}

qel::Outcome qel::readCommandOutput(std::vector<std::string> arguments, std::string& output,
                                    TimeLimit timeLimit) {
    Command command = asEffectiveUser(std::move(arguments));
    command.timeLimit = timeLimit;
    return runAndRead(std::move(command), output);
}
