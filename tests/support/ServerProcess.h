#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <libQOZ/DoorServer.h>
#include <libQOZ/DoorService.h>

#include "support/ChildProcess.h"

namespace test {

// A service whose methodDispatch is the given function.
class FunctionService : public DoorService {
public:
    explicit FunctionService(std::function<void()> dispatch) : function(std::move(dispatch)) {}
    void methodDispatch() override { function(); }

private:
    std::function<void()> function;
};

// A DoorServer in a ChildProcess. The door is open when the constructor returns.
class ServerProcess {
public:
    // Runs in the child before the door opens, and registers services that outlive it (static ones).
    using SetUp = std::function<void(DoorServer&)>;

    static constexpr unsigned CAPACITY = 64;

    ServerProcess(std::string doorPath, SetUp setUpServer);

    // With one FunctionService.
    ServerProcess(std::string doorPath, unsigned objectID, const std::function<void()>& dispatch);

    pid_t pid() const { return process->pid(); }

    // SIGKILL, which leaves a dead door behind.
    void kill() { process->kill(); }

    // Kills it if it still runs, and starts another at the same path.
    void restart();

private:
    std::string path;
    SetUp setUp;
    std::optional<ChildProcess> process;
};

}  // namespace test
