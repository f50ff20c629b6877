/*
 * Calls doors from the client's side, against scripted doors and real server processes, and checks
 * results, waits, log messages and descriptor counts. A request is put together by static setters
 * and sent by doorCall on a bound client; static getters then read the reply. A client reaches its
 * door through a descriptor cached for the path, which goes stale when the server restarts: the
 * call that meets it fails, and the next attempt has a new one. The number of retries thus decides
 * whether a test sees the failure or the recovery.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <latch>
#include <thread>

#include <libQOZ/DDCache.h>
#include <platform/os/Cancellation.h>

#include "DoorTest.h"

using namespace std::chrono_literals;
using test::LoggedMessage;
using test::wire;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class Client : public test::DoorTest {
protected:
    LoggedMessage callFailed(int retries, int error) const {
        return {DOOR_CALL_FAILED, Severity::Warning,
                "door_call failed: door=" + path + ", retries=" + std::to_string(retries) +
                    ", ecode=" + std::to_string(error)};
    }

    // The int that `work` throws, or 0.
    static int thrownBy(const std::function<void()>& work) {
        try {
            work();
        } catch (int thrown) {
            return thrown;
        }
        return 0;
    }
};

// Each case ends with the delay that doorCall leaves behind, its result and the number of
// requests. 125 ms with factor 2 grows to 250 ms, 500 ms and 1 s before the fourth request
// succeeds; 1.9 s times 7 is 13.3 s, which needs a carry into the seconds. Status 2 is tried
// again, while 51 and a reply too short for a status end the call at once.
TEST_F(Client, EveryRetrySendsTheSameRequestAfterALongerWait) {
    test::ScriptedDoor door(path);
    const DoorClient client = bound();
    const std::string missing = wire(2, std::string(2000, 'x'));
    const struct {
        std::vector<std::string> replies;
        unsigned retries, factor;
        timespec delay, lastWait;
        int result;
        std::size_t requests;
    } cases[] = {
        {{missing, missing, missing, wire(0)}, 5, 2, {0, 125'000'000}, {1, 0}, 0, 4},
        {{missing}, 2, 10, {0, 500'000'000}, {50, 0}, 2, 3},
        {{missing}, 1, 7, {1, 900'000'000}, {13, 300'000'000}, 2, 2},
        {{wire(51)}, 5, 2, {1, 0}, {1, 0}, 51, 1},
        {{"abc"}, 5, 2, {1, 0}, {1, 0}, 61, 1},
    };

    // Copied out of the const table, because doorCall writes the grown delay back through the
    // pointer.
    for (auto [replies, retries, factor, delay, lastWait, result, requests] : cases) {
        door.replyWith(replies);
        DoorClient::setMethodID(7);
        DoorClient::setStringParam("text");
        EXPECT_EQ(client.doorCall(retries, &delay, factor), result);
        EXPECT_EQ(door.takeRequests(), std::vector(requests, wire(3, 7, "text")));
        EXPECT_EQ(std::pair(delay.tv_sec, delay.tv_nsec), std::pair(lastWait.tv_sec, lastWait.tv_nsec));
    }
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(Client, MayBeBuiltBeforeItsServerRuns) {
    const DoorClient client = bound();
    EXPECT_TRUE(log.has(FILE_OPEN_FAILED, Severity::Warning));
    EXPECT_EQ(client.doorCall(), 61);

    log.clear();
    const auto start = std::chrono::steady_clock::now();
    DoorClient::setMethodID(1);
    EXPECT_EQ(client.doorCall(), 9);
    // Five waits that start at 250 ms and double add up to 250 + 500 + 1000 + 2000 + 4000 = 7750
    // ms, divided here by the speed of the fixture's clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7750ms / qel::clockSpeed());
    EXPECT_THAT(log.messages(), ElementsAre(callFailed(5, 9)));

    const test::ServerProcess server(path, OBJECT, echo);
    EXPECT_EQ(callEcho(client, 1, 1), 0);
}

// Two errors have to stay apart: EINTR when the server dies while it works on the request, which
// may have had effects by then, and 9 when no server took it.
TEST_F(Client, TellsADeathInMidCallFromADeadDoor) {
    test::ServerProcess server(path, OBJECT, [] {
        if (DoorService::getMethodID() == 2) raise(SIGKILL);
        echo();
    });
    const DoorClient client = bound();
    ASSERT_EQ(callEcho(client, 1), 0);

    DoorClient::setMethodID(2);
    EXPECT_EQ(client.doorCall(0), EINTR);
    server.kill();
    EXPECT_EQ(callEcho(client, 1), 9);
    EXPECT_EQ(DoorClient::returnBytesLeft(), 0U);
    EXPECT_THAT(log.messages(), ElementsAre(callFailed(0, EINTR), callFailed(0, 9)));

    server.restart();
    EXPECT_EQ(callEcho(client, 1), 9) << "an old descriptor must not reach the new server";
    EXPECT_EQ(callEcho(client, 1), 0) << "a call without retries has to leave a fresh descriptor";
}

TEST_F(Client, ASignalDoesNotEndACall) {
    const test::ServerProcess server(path, OBJECT, [] {
        for (int i = 0; i < 20; ++i) {
            kill(getppid(), SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
        echo();
    });
    // An empty handler rather than SIG_IGN, since an ignored signal interrupts nothing, and no
    // SA_RESTART, so that blocking system calls do fail with EINTR. It must be in place before the
    // call, as SIGUSR1 ends a process by default.
    struct sigaction interrupting {};
    interrupting.sa_handler = [](int) {};
    sigaction(SIGUSR1, &interrupting, nullptr);
    EXPECT_EQ(callEcho(bound(), 1), 0);
}

TEST_F(Client, ManyThreadsRecoverFromAStaleDescriptorTogether) {
    test::ServerProcess server(path, OBJECT, echo);
    const DoorClient client = bound();
    ASSERT_EQ(callEcho(client, 0), 0);
    const long descriptors = descriptorsOf(getpid());

    for (int round = 0; round < 5; ++round) {
        server.restart();
        std::vector<int> results(16, -1);
        std::latch together(std::ssize(results));
        std::vector<std::jthread> threads;
        for (int& result : results) {
            // The size is read before the thread is added, so the values run from 0 to 15; another
            // thread's reply would give -1.
            threads.emplace_back([&, value = static_cast<int>(threads.size())] {
                together.arrive_and_wait();
                result = callEcho(client, value, 1);
            });
        }
        threads.clear();
        EXPECT_THAT(results, Each(0));
    }
    EXPECT_EQ(descriptorsOf(getpid()), descriptors);
}

// DDInvalidate picks one updater and turns the other away, and DDUpdate then waits until the user
// of the old descriptor asks again. Closing it earlier would let its number go to another file
// while `user` still works with it.
TEST_F(Client, ADescriptorIsNotReopenedUnderItsUser) {
    const test::ServerProcess server(path, OBJECT, echo);
    DDCache user(path.c_str());
    const int descriptor = user.DDValue();

    std::atomic<int> turnedAway = 0;
    std::atomic<bool> reopened = false;
    const auto update = [&] {
        DDCache handle(user.DDRef());
        if (handle.DDInvalidate() != 0) {
            ++turnedAway;
            return;
        }
        handle.DDUpdate();
        reopened = true;
    };
    const std::jthread first(update);
    const std::jthread second(update);
    EXPECT_TRUE(test::eventually([&] { return turnedAway == 1; }));
    EXPECT_FALSE(reopened);
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1);

    EXPECT_GE(user.DDValue(), 0) << "asking again has to let the updater through";
    EXPECT_TRUE(reopened);
}

TEST_F(Client, AThreadThatBacksOffHoldsUpNobodyAndCanBeCancelled) {
    const DoorClient client = bound();
    test::ScriptedDoor door(path);
    door.replyWith(wire(2));
    // The client was bound before the door existed, so this call fails, but it leaves a descriptor
    // through which the sleeper's first request can arrive.
    ASSERT_EQ(callEcho(client, 1), 9);

    const std::jthread sleeper([&](const std::stop_token& token) {
        const qel::CancellationScope scope(token);
        // Even on a clock 1000 times as fast this lasts 100,000 s, over a day, so the sleeper ends
        // by the stop request of the jthread's destructor.
        timespec years{100'000'000, 0};
        DoorClient::setMethodID(1);
        EXPECT_THROW(client.doorCall(1, &years), qel::Cancelled);
    });
    ASSERT_TRUE(test::eventually([&] { return !door.takeRequests().empty(); }));
    EXPECT_EQ(DDCache(path.c_str()).DDInvalidate(), 0);
    EXPECT_EQ(callEcho(client, 1), 2);
}

// With SERVER_MONITOR a restart is reported as 82, which even five retries of doorCall do not
// cover up. MakeDoorCall then does what onErr82 chose: RETRY sends the same request again, RETURN
// hands back the 82, and THROW throws it as an int.
TEST_F(Client, AMonitoringClientLearnsOfARestartAsItsModeSays) {
    test::ServerProcess server(path, OBJECT, echo);
    DoorClient client = bound(DoorClient::NO_HEARTBEAT, DoorClient::SERVER_MONITOR);
    const auto makeDoorCall = [&](qel::RetryThrowReturn mode) {
        client.onErr82(mode);
        DoorClient::setMethodID(1);
        DoorClient::setStringParam("again");
        return client.MakeDoorCall();
    };
    ASSERT_EQ(callEcho(client, 1), 0);

    server.restart();
    EXPECT_EQ(callEcho(client, 1, 5), 82);
    EXPECT_EQ(callEcho(client, 1), 0);

    server.restart();
    EXPECT_EQ(makeDoorCall(qel::RETRY), 0);
    EXPECT_EQ(DoorClient::getOptionalStringReturn(), "again");

    server.restart();
    EXPECT_EQ(makeDoorCall(qel::RETURN), 82);

    server.kill();
    EXPECT_EQ(thrownBy([&] { makeDoorCall(qel::THROW); }), 82);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(makeDoorCall(qel::RETRY), 82);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10s / qel::clockSpeed());
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(Client, AnnouncesItselfOnceToEachServer) {
    std::optional<test::ScriptedDoor> door(path);
    const DoorClient client = bound(DoorClient::HEARTBEAT);
    callEcho(client, 1);
    callEcho(client, 2);
    EXPECT_THAT(door->takeRequests(), ElementsAre(wire(-50), wire(3, 1, 1), wire(3, 1, 2)));

    // emplace destroys the old door before it makes the new one on the same path. The retry takes
    // the call there, behind a new announcement.
    door.emplace(path);
    callEcho(client, 3, 1);
    door->replyWith(wire(77));
    EXPECT_EQ(client.sendHeartbeatInit(), 77);
    EXPECT_THAT(door->takeRequests(), ElementsAre(wire(-50), wire(3, 1, 3), wire(-50)));
}

TEST_F(Client, InformationNamesTheServerOnlyWhileItLives) {
    door_info_t info;
    EXPECT_EQ(DoorClient().doorInfo(info), 134);
    EXPECT_EQ(DoorClient::doorInfo(path.c_str(), info), ENOENT);
    EXPECT_EQ(DoorClient::doorInfo(dir.write("plain", "/text").c_str(), info), EBADF);

    test::ServerProcess server(path, OBJECT, echo);
    const DoorClient client = bound();
    EXPECT_EQ(client.doorInfo(info), 0);
    EXPECT_EQ(info.serverPid, server.pid());
    server.kill();
    // The door of a dead server still answers with 0, so a caller has to look for a negative
    // serverPid.
    EXPECT_EQ(client.doorInfo(info), 0);
    EXPECT_LT(info.serverPid, 0);
}

TEST_F(Client, ABindingToNothingIsThrown) {
    EXPECT_EQ(thrownBy([] { DoorClient().doorClientInit("", 1); }), 2);
    EXPECT_EQ(thrownBy([] { DoorClient().doorClientInit(nullptr, 1); }), 2);
    EXPECT_EQ(log.count(INVALID_ARG_RECEIVED), 2);
    EXPECT_EQ(thrownBy([] { DDCache(static_cast<DDCacheEntry_t*>(nullptr)).DDValue(); }), 22);
    EXPECT_EQ(thrownBy([this] { DDCache(reinterpret_cast<DDCacheEntry_t*>(this)).DDValue(); }), 2);
}

TEST_F(Client, NothingFromOutsideGetsIntoARequestOrItsReply) {
    const test::ServerProcess server(path, OBJECT, echo);
    // PrivateBuffer gives the call in its scope a request and a reply of its own. It is tried
    // between two parameters and between two reads of a reply, the places where a nested call
    // could mix in.
    const auto interrupt = [&] {
        const DoorClient client = bound();
        const DoorClient::PrivateBuffer buffer;
        EXPECT_EQ(callEcho(client, 99), 0);
    };
    DoorClient::setMethodID(1);
    DoorClient::setStringParam("never sent");

    // A second setMethodID starts the request anew and drops what was set since the first.
    DoorClient::setMethodID(1);
    DoorClient::setStringParam("one");
    interrupt();
    DoorClient::setStringParam("two");
    ASSERT_EQ(bound().doorCall(), 0);
    EXPECT_EQ(DoorClient::getOptionalStringReturn(), "one");
    interrupt();
    EXPECT_EQ(DoorClient::getOptionalStringReturn(), "two");
}

TEST_F(Client, ForkedChildrenGetTheirOwnReplies) {
    const test::ServerProcess server(path, OBJECT, echo);
    const DoorClient client = bound();
    ASSERT_EQ(callEcho(client, 0), 0);
    const auto callMany = [&](int value) {
        int failures = 0;
        for (int i = 0; i < 500; ++i) failures += callEcho(client, value) != 0 ? 1 : 0;
        // Becomes the child's exit status, which keeps eight bits: 256 failures would pass for
        // none.
        return std::min(failures, 1);
    };

    test::ChildProcess child([&] { return callMany(1); });
    EXPECT_EQ(callMany(2), 0);
    EXPECT_EQ(child.wait(), 0);
}

// A process may close every descriptor between its calls, and the files that it opens then take the
// numbers of the connection's.
TEST_F(Client, CallsOnAfterItsProcessClosedEveryDescriptor) {
    const test::ServerProcess server(path, OBJECT, echo);
    test::ChildProcess child([&] {
        const DoorClient client = bound();
        const std::string large(40000, 'x');
        const auto callLarge = [&] {
            DoorClient::setMethodID(1);
            DoorClient::setVoidParam(large.data(), large.size());
            std::string echoed(large.size(), '\0');
            return client.doorCall(0) == 0 && DoorClient::getVoidReturn(echoed.data(), echoed.size()) == 0 &&
                   echoed == large;
        };
        if (callEcho(client, 1) != 0 || !callLarge()) return 1;
        // Spares 0 to 2. The files opened next get the lowest free numbers, among them those that
        // the connection had.
        close_range(3, ~0U, 0);
        std::vector<int> files;
        for (int i = 0; i < 8; ++i)
            files.push_back(open((dir / std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (callEcho(client, 2) != 0 || !callLarge() || callEcho(client, 3) != 0) return 2;
        // The door's own descriptor is reopened as a stale one is, and none of the others is touched.
        int open = 0;
        for (const int file : files) {
            struct stat status {};
            if (fstat(file, &status) != 0) continue;
            // Bytes in a file, or something else behind its number, mean that the client went on
            // using a descriptor no longer its own.
            if (status.st_size != 0 || !S_ISREG(status.st_mode)) return 3;
            ++open;
        }
        return open >= 7 ? 0 : 4;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(Client, CanCallWhileItsThreadEnds) {
    const test::ServerProcess server(path, OBJECT, echo);
    const DoorClient client = bound();
    const long descriptors = descriptorsOf(getpid());
    int result = -1;
    std::function<void()> lastCall = [&] { result = callEcho(client, 2); };

    std::jthread([&] {
        callEcho(client, 1);
        // A key's destructor runs while the thread ends, with glibc after its C++ thread_local
        // objects are destroyed, so the call cannot count on them. It runs for non-null values
        // only, hence the pointer to lastCall.
        pthread_key_t later{};
        pthread_key_create(&later, [](void* call) { (*static_cast<std::function<void()>*>(call))(); });
        pthread_setspecific(later, &lastCall);
    }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(descriptorsOf(getpid()), descriptors);
}

}  // namespace
