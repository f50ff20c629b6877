#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <platform/os/UniqueFd.h>
#include <sim/pair/rig/Text.h>

// Starting processes in other namespaces. Failures are thrown as std::runtime_error.

namespace sim {

struct Launch {
    Words command;
    Words environment = {"PATH=/usr/sbin:/usr/bin"};
    std::string directory = "/";  // With `beside`, the root directory serves if this one is not there.
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
    int errors = STDERR_FILENO;
    int newNamespaces = 0;    // CLONE_NEW... flags.
    std::string beside = {};  // The /proc directory of a process whose namespaces and root to share.
    bool outlivesCaller = false;
};

// The child inherits no other descriptor, and cannot set the host's clock, reboot it or change its
// kernel. Wait for it promptly: a controller cannot finish dying while one of its processes is unreaped.
pid_t launch(const Launch& what);

// A handle on any process, child or not; empty if it is gone.
qel::UniqueFd watchProcess(pid_t pid);
bool endsWithin(const qel::UniqueFd& process, std::chrono::seconds limit);

// The exit status as a shell gives it. A child that outlasts `limit` is killed.
int waitFor(pid_t child, std::optional<std::chrono::seconds> limit = {});

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs it to its end, with `input` as its standard input.
Result capture(Launch what, const std::string& input = {}, std::optional<std::chrono::seconds> limit = {});

// A long-running child that says when it is ready, by a line written to its standard input.
struct Service {
    explicit Service(Launch what);

    // False if it ended instead.
    bool awaitReady() const;

    pid_t pid;
    qel::UniqueFd line;
};

// Gives the calling thread mounts of its own, which go when it and its children have ended.
void keepMountsPrivate();

}  // namespace sim
