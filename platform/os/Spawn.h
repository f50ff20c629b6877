#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <platform/os/Clock.h>

// Starting another program. Any number of threads may do so at once, and nothing here is a cancellation
// point. The child has the environment of this process, descriptors 0 to 2 and no others, no blocked
// signal and the default action for each.

namespace qel {

// Real time, whatever the speed of the machine's clock.
using TimeLimit = std::optional<std::chrono::milliseconds>;

struct NullDevice {};

// Made (mode 0666 less the umask) or emptied with the rights of the child's user, who then owns it. A
// symbolic link, a file with a second name and a pipe are refused: in a directory that others can write
// to, they may have been planted.
struct OutputFile {
    std::string path;
};

// An int is a descriptor of this process, which stays open here.
using Stream = std::variant<NullDevice, int, OutputFile>;

struct Command {
    std::vector<std::string> arguments{};  // With the program's name as the first.
    std::string program{};                 // Looked up on PATH. Empty: the first argument.
    std::optional<uid_t> uid{};            // Real and effective, with that user's supplementary groups.
    std::optional<gid_t> gid{};
    Stream input{};
    Stream output{};
    Stream errors{};
    // The child then leads a process group, all of which is killed at the limit. It is also killed itself
    // if the thread that started it ends first.
    TimeLimit timeLimit{};
    std::stop_token abandon{};  // With a time limit: a request kills the child as the limit would.
};

// How a child ended, or why the program never ran.
struct Outcome {
    enum class Failure { None, Fork, SetGroup, SetUser, Input, Output, Errors, Exec, Wait };

    Failure failure = Failure::None;
    int error = 0;          // The errno value of the failure.
    int waitStatus = 0;     // As from waitpid, when there was no failure.
    bool timedOut = false;  // Killed at the time limit.

    // As a shell tells it: 128 plus the number of a fatal signal. -1 after a failure.
    int exitCode() const;
};

// A running program. For one thread at a time.
class Child {
public:
    // Returns once the program runs or has failed to.
    explicit Child(const Command& command);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Kills and collects a child that was not waited for.
    ~Child();

    // If not, wait() tells why.
    bool started() const { return outcome.failure == Outcome::Failure::None; }

    // -1 when there is no process, or none any more.
    pid_t pid() const { return process; }

    // Until the child ends or its time is up. A further call gives the same answer.
    Outcome wait();

private:
    friend Outcome runAndRead(Command command, std::string& output);

    void kill() const;

    pid_t process = -1;
    std::optional<Deadline> deadline;
    std::stop_token abandon;
    Outcome outcome;
};

Outcome run(const Command& command);

// Runs the command and appends its standard output to `output`.
Outcome runAndRead(Command command, std::string& output);

}  // namespace qel
