#include "support/ScriptedDoor.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include <platform/os/Door.h>
#include <platform/os/UniqueFd.h>

namespace test {

struct ScriptedDoor::Script {
    static void serve(void* cookie, char* data, unsigned size, door_desc_t*, unsigned) {
        const std::string reply = static_cast<Script*>(cookie)->answer({data, size});
        door_return(reply.data(), reply.size(), nullptr, 0);
    }

    std::string answer(std::string_view request) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !held; });
        requests.emplace_back(request);
        std::string reply = replies.front();
        if (replies.size() > 1) replies.pop_front();
        return reply;
    }

    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    std::deque<std::string> replies{wire(0)};
    std::vector<std::string> requests;
};

ScriptedDoor::ScriptedDoor(const std::string& path)
    : script(std::make_unique<Script>()), door(door_create(Script::serve, script.get(), 0)) {
    const qel::UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file || fattach(door, path.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), path);
}

ScriptedDoor::~ScriptedDoor() {
    hold(false);
    door_revoke(door);
    // The thread sanitizer cannot see that a reply orders the serving thread before this one.
    const std::scoped_lock lock(script->mutex);
}

void ScriptedDoor::replyWith(std::vector<std::string> replies) {
    const std::scoped_lock lock(script->mutex);
    script->replies.assign(replies.begin(), replies.end());
}

void ScriptedDoor::hold(bool calls) {
    const std::scoped_lock lock(script->mutex);
    script->held = calls;
    script->released.notify_all();
}

std::vector<std::string> ScriptedDoor::takeRequests() {
    const std::scoped_lock lock(script->mutex);
    return std::exchange(script->requests, {});
}

std::string rawDoorCall(const std::string& path, std::string request) {
    const qel::UniqueFd door(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    door_arg_t argument{.data = request.data(), .dataSize = request.size()};
    if (door_call(door.get(), &argument) != 0) return "errno " + std::to_string(errno);

    std::string reply(std::string_view(argument.data, argument.dataSize));
    if (argument.buffer != nullptr) munmap(argument.buffer, argument.bufferSize);
    return reply;
}

}  // namespace test
