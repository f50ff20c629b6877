#pragma once

namespace qel {

// While one lives in any thread, SIGCHLD has its default action, so that nobody else collects a child, and
// SIGINT and SIGQUIT are ignored, as by system(). The last to go puts the process's own actions back.
class WaitingForChild {
public:
    WaitingForChild();
    WaitingForChild(const WaitingForChild&) = delete;
    WaitingForChild& operator=(const WaitingForChild&) = delete;
    ~WaitingForChild();
};

}  // namespace qel
