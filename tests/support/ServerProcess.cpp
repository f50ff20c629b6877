#include "support/ServerProcess.h"

#include <fcntl.h>

#include <stdexcept>

#include <platform/os/UniqueFd.h>

namespace test {

ServerProcess::ServerProcess(std::string doorPath, SetUp setUpServer)
    : path(std::move(doorPath)), setUp(std::move(setUpServer)) {
    restart();
}

ServerProcess::ServerProcess(std::string doorPath, unsigned objectID, const std::function<void()>& dispatch)
    : ServerProcess(std::move(doorPath), [objectID, dispatch](DoorServer& server) {
          static FunctionService service(dispatch);
          server.registerObj(&service, objectID);
      }) {}

void ServerProcess::restart() {
    process.reset();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the server at " + path);
    const qel::UniqueFd readEnd(ends[0]);
    qel::UniqueFd writeEnd(ends[1]);

    char opened = 0;
    process.emplace([&] {
        DoorServer server(CAPACITY);
        setUp(server);
        if (server.doorCreate(path.c_str(), 0) == 0 && write(writeEnd.get(), &opened, 1) == 1)
            server.doorStart();
        return 1;
    });
    writeEnd.reset();
    if (TEMP_FAILURE_RETRY(read(readEnd.get(), &opened, 1)) != 1)
        throw std::runtime_error("no server at " + path);
}

}  // namespace test
