#pragma once

#include <sys/types.h>

#include <functional>

namespace test {

// A forked copy of the test that runs `body` and exits with its result. It is killed when this object
// goes, or the thread that made it. Make it before the test starts threads (a door served by the test
// itself has some): the thread sanitizer lets no child of a threaded process start any.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    pid_t pid() const { return child; }

    // The exit code, or minus the signal that ended it.
    int wait();

    // SIGKILL; returns when the process is gone.
    void kill();

private:
    pid_t child;
    bool ended = false;
    int result = 0;
};

}  // namespace test
