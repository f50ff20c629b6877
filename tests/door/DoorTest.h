#pragma once

#include <gmock/gmock.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <libQOZ/DoorClient.h>
#include <platform/os/Clock.h>

#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/ScriptedDoor.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace test {

class DoorTest : public testing::Test {
protected:
    static constexpr unsigned OBJECT = 3;

    DoorTest() { qel::setClockSpeed(1000); }

    // Answers with the parameters that it was given.
    static void echo() {
        std::string bytes(DoorService::paramBytesLeft(), '\0');
        DoorService::getVoidParam(bytes.data(), bytes.size());
        DoorService::setVoidReturn(bytes.data(), bytes.size());
        DoorService::doorReturn();
    }

    // Answers as echo() does while another exception is being handled, and gives the end of the call to
    // `passOn`, which a catch-all calls.
    template <class PassOn>
    static void echoInAHandler(PassOn passOn) {
        try {
            throw EINVAL;
        } catch (int) {
            try {
                echo();
            } catch (...) {
                passOn();
            }
        }
    }

    DoorClient bound(int heartbeat = DoorClient::NO_HEARTBEAT,
                     int monitor = DoorClient::SERVER_IGNORE) const {
        DoorClient client;
        EXPECT_EQ(client.doorClientInit(path.c_str(), OBJECT, heartbeat, 0, monitor), 0);
        return client;
    }

    // The result of a call with one int; -1 if that succeeds but the int does not come back.
    static int callEcho(const DoorClient& client, int value, unsigned retries = 0) {
        DoorClient::setMethodID(1);
        DoorClient::setParam(value);
        if (const int rc = client.doorCall(retries); rc != 0) return rc;
        int echoed = 0;
        return DoorClient::getReturn(echoed) == 0 && echoed == value ? 0 : -1;
    }

    static long entriesIn(const std::string& directory) {
        return std::distance(std::filesystem::directory_iterator(directory), {});
    }

    // A thread-creation hook for a server that has a single thread.
    static void startOneThread(door_info_t*) {
        static std::once_flag once;
        std::call_once(once, [] { std::thread([] { door_return(nullptr, 0, nullptr, 0); }).detach(); });
    }

    static long descriptorsOf(pid_t pid) { return entriesIn("/proc/" + std::to_string(pid) + "/fd"); }

    LogCapture log;
    const TempDir dir;
    const std::string path = dir / "door";
};

}  // namespace test
