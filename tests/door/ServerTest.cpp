/*
 * Drives DoorServer through its doors: dispatch and its error statuses, taking over and revoking
 * paths, the end of a call, the thread pool, credentials and the monitoring of clients. A service
 * reads its parameters and calls doorReturn, which sends the reply and then unwinds the thread
 * with an exception, so code behind it does not run and destructors run after the client has its
 * answer. Services that may crash or exhaust the pool run in a ServerProcess. Where the test needs
 * the DoorServer object itself, lastingServer supplies one, and shared state is then static
 * because serving threads can outlast the test.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include <platform/base/QELCLIErrCode.h>
#include <platform/os/Cancellation.h>
#include <platform/os/UniqueFd.h>
#include <platform/os/door/Admission.h>

#include "DoorTest.h"

using test::FunctionService;
using test::rawDoorCall;
using test::wire;
using testing::Contains;

namespace {

using Server = test::DoorTest;

const std::string DEAD_DOOR = "errno 9";

// For a server in the test's own process, whose threads may still be unwinding when the test ends.
DoorServer& lastingServer(unsigned objectID, std::function<void()> dispatch) {
    // Allocated and never freed, so a thread still unwinding finds both objects. The statics are
    // set up by the first call alone: a later one in the same process gets that service back,
    // whatever `dispatch` it passes.
    static auto& service = *new FunctionService(std::move(dispatch));
    static auto& server = *new DoorServer(objectID + 1);
    server.registerObj(&service, objectID);
    return server;
}

TEST_F(Server, EveryKindOfRequestGetsItsStatus) {
    const test::ServerProcess server(path, OBJECT, [] {
        // No else is needed, as echo() leaves by an exception. Method 2 matches nothing and
        // returns without a reply.
        if (DoorService::getMethodID() == 1) echo();
        if (DoorService::getMethodID() == 3) throw 82;
        if (DoorService::getMethodID() == 5) throw CLI_ERROR;
        if (DoorService::getMethodID() == 4) {
            // Not an open descriptor, so the reply cannot be sent and the caller gets 51 instead.
            DoorService::setDoorDescReturn(9999);
            DoorService::doorReturn();
        }
    });
    // A request cut short before its method ID is complete gets 51, like a service that fails; an
    // object that is not registered gets 2, also one just past the table. The negative IDs are
    // handled by the server itself: -50 is answered with no bytes at all, -48 and -1 with 54.
    const std::pair<std::string, std::string> exchanges[] = {
        {wire(3, 1, 42), wire(0, 42)},
        {wire(3), wire(51)},  // Must not run as the method before it.
        {wire(3, short{1}), wire(51)},
        {wire(short{3}), wire(51)},
        {"", wire(51)},
        {wire(3, 2), wire(51)},  // The service does not reply,
        {wire(3, 3), wire(51)},  // throws an int,
        {wire(3, 5), wire(51)},  // or anything else,
        {wire(3, 4), wire(51)},  // or has its reply refused.
        {wire(4, 1), wire(2)},
        {wire(test::ServerProcess::CAPACITY, 1), wire(2)},
        {wire(-51, 1), wire(2)},
        {wire(-50), ""},
        {wire(-48), wire(54)},
        {wire(-1, 1), wire(54)},
    };
    for (const auto& [request, reply] : exchanges)
        EXPECT_EQ(rawDoorCall(path, request), reply) << testing::PrintToString(request);
}

// Dispatched in this thread, whose request state outlives each request, as a pool thread's does.
TEST_F(Server, ARequestWithoutItsMethodRunsNoServiceOnTheLastOnesState) {
    std::vector<unsigned> methodsRun;
    FunctionService recording([&] { methodsRun.push_back(DoorService::getMethodID()); });
    DoorServer server(OBJECT + 1);
    server.registerObj(&recording, OBJECT);
    // The second request has no method ID and the third just two bytes of one. Since the 6 of the
    // first is still in the thread's state, running the service for them would record it again.
    for (std::string request : {wire(OBJECT, 6), wire(OBJECT), wire(OBJECT, short{1})})
        DoorServer::requestDispatch(&server, request.data(), request.size(), nullptr, 0);
    EXPECT_THAT(methodsRun, testing::ElementsAre(6U));
}

// With a capacity of 6 the IDs are 0 to 5, so 6 is refused by both calls. Registering an ID again
// replaces its service without an error.
TEST_F(Server, TheTableHoldsExactlyItsCapacity) {
    DoorServer server(6);
    FunctionService first(echo);
    FunctionService second(echo);
    EXPECT_EQ(server.registerObj(&first, 6), 14);
    EXPECT_EQ(server.unregisterObj(6), 14);
    EXPECT_EQ(server.registerObj(&first, 5), 0);
    EXPECT_EQ(server.registerObj(&second, 5), 0);
    EXPECT_EQ(server.lookupObj(5), &second);
    EXPECT_EQ(server.unregisterObj(5), 0);
    EXPECT_EQ(server.lookupObj(5), nullptr);
}

TEST_F(Server, TakesOverAPathOnlyFromTheDead) {
    // This mask would turn 0644 into 0600, so the permissions checked below must have been set
    // regardless of it. An ordinary file at the path is no obstacle either.
    umask(077);
    dir.write("door", "an ordinary file");
    test::ServerProcess first(path, OBJECT, echo);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));

    EXPECT_EQ(DoorServer(1).doorCreate(path.c_str(), 0), 133);
    EXPECT_TRUE(log.has(DOOR_CREATE_FAILED, Severity::Err));
    EXPECT_EQ(rawDoorCall(path, wire(3, 1)), wire(0));

    first.kill();
    {
        // The path is free again once its server is dead. The scope ends the second server, after
        // which doorStatus has to drop from 133 to 0.
        DoorServer second(1);
        EXPECT_EQ(second.doorCreate(path.c_str(), 0), 0);
        EXPECT_EQ(DoorServer::doorStatus(path.c_str()), 133);
    }
    EXPECT_EQ(DoorServer::doorStatus(path.c_str()), 0);
    EXPECT_EQ(entriesIn(dir.path()), 1) << "a socket was left behind";
}

TEST_F(Server, ReportsAPathThatItCannotUse) {
    const std::string victim = dir.write("victim", "content");
    // A door made through the link would replace or change the victim, so the link itself is
    // refused with ELOOP.
    std::filesystem::create_symlink(victim, path);
    EXPECT_EQ(DoorServer(1).doorCreate(nullptr, 0), 22);
    EXPECT_EQ(DoorServer(1).doorCreate((dir / "missing/door").c_str(), 0), ENOENT);
    EXPECT_EQ(DoorServer(1).doorCreate(path.c_str(), 0), ELOOP);
    EXPECT_EQ(log.count(FILE_CREAT_FAILED), 2);
    EXPECT_EQ(test::contentOf(victim), "content");
}

TEST_F(Server, RevokingLetsTheCallInProgressFinish) {
    static std::latch checked(1);
    static DoorServer& server = lastingServer(OBJECT, [] {
        // A shared_ptr calls its deleter even for a null pointer. It runs while the call unwinds,
        // after the reply, and holds the serving thread there until the test has seen that new
        // callers find a dead door.
        const std::shared_ptr<void> keepsTheConnection(nullptr, [](void*) { checked.wait(); });
        DoorService::setReturn(server.doorRevoke());
        DoorService::doorReturn();
    });
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);
    // Status 0 followed by the 0 that doorRevoke returned: the call that revokes its own door
    // still gets its reply.
    EXPECT_EQ(rawDoorCall(path, wire(3, 1)), wire(0, 0));
    door_info_t info;
    EXPECT_EQ(DoorClient::doorInfo(path.c_str(), info), 0);
    EXPECT_LT(info.serverPid, 0);
    EXPECT_EQ(rawDoorCall(path, wire(3, 1)), DEAD_DOOR);
    checked.count_down();
    EXPECT_EQ(server.doorRevoke(), EBADF);
    EXPECT_TRUE(log.has(DOOR_REVOKE_FAILED, Severity::Warning));
}

TEST_F(Server, ADetachedDoorTakesNoMoreCallsFromThoseWhoCalledItBefore) {
    DoorServer& server = lastingServer(OBJECT, echo);
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);
    const DoorClient client = bound();
    ASSERT_EQ(callEcho(client, 1), 0);

    ASSERT_EQ(fdetach(path.c_str()), 0);
    EXPECT_EQ(callEcho(client, 2), EBADF);
    EXPECT_EQ(rawDoorCall(path, wire(3, 1)), DEAD_DOOR);
}

// Both threads are stuck in the guard's destructor until replyRead is counted down, yet both calls
// have to return before that. If the reply were sent after the unwinding, the first call would
// hang.
TEST_F(Server, RepliesFirstAndThenRunsTheServicesDestructors) {
    static std::latch replyRead(1);
    static std::atomic<int> unwound = 0;
    struct Guard {
        ~Guard() {
            replyRead.wait();
            ++unwound;
        }
    };
    DoorServer& server = lastingServer(OBJECT, [] {
        const Guard guard;
        echo();
        ADD_FAILURE() << "doorReturn came back";
    });
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);

    EXPECT_EQ(callEcho(bound(), 1), 0);
    EXPECT_EQ(callEcho(bound(), 2), 0);
    replyRead.count_down();
    EXPECT_TRUE(test::eventually([] { return unwound == 2; }));
}

// The end of a call travels as an exception that a handler for qel::Unwind does not match but a
// catch-all does. The catch-all has to rethrow it; two calls make two sightings, and neither may
// be logged as an error.
TEST_F(Server, TheEndOfACallPassesTheServicesHandlersAndOnlyCatchAllSeesIt) {
    static std::atomic<int> seenByCatchAll = 0;
    DoorServer& server = lastingServer(OBJECT, [] {
        try {
            try {
                echo();
            } catch (const qel::Unwind&) {
                ADD_FAILURE() << "a typed handler saw the end of the call";
            }
        } catch (...) {
            ++seenByCatchAll;
            throw;
        }
        ADD_FAILURE() << "doorReturn came back";
    });
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);

    EXPECT_EQ(callEcho(bound(), 1), 0);
    EXPECT_EQ(callEcho(bound(), 2), 0);
    EXPECT_TRUE(test::eventually([] { return seenByCatchAll == 2; }));
    EXPECT_FALSE(log.has(CAUGHT_DOT_EXCEPTION, Severity::Err));
    EXPECT_FALSE(log.has(DOOR_RETURN_FAILED, Severity::Err));
}

// The runtime counts a rethrow of the end of a call as an exception in flight, which nothing ever catches;
// the thread's next calls would all seem to run during an unwinding.
TEST_F(Server, PassingTheEndOfACallOnLeavesNoExceptionInFlightForTheThreadsNextCalls) {
    const test::ServerProcess server(path, [](DoorServer& door) {
        DoorServer::doorServerCreate(startOneThread);
        static FunctionService service([] {
            // Goes back as the reply, and callEcho expects the 0 that it sent. With one thread
            // serving the three calls, an exception left over from the first would make the second
            // return 1.
            const int inFlight = std::uncaught_exceptions();
            try {
                DoorService::setReturn(inFlight);
                DoorService::doorReturn();
            } catch (...) {
                throw;
            }
        });
        door.registerObj(&service, OBJECT);
    });
    const DoorClient client = bound();
    for (int call = 0; call < 3; ++call) EXPECT_EQ(callEcho(client, 0), 0) << "call " << call;
}

// The runtime keeps no other exception beside one that is being handled, so a catch-all there must still
// be able to take the end of the call and pass it on.
TEST_F(Server, AServiceMayReplyFromAHandlerInsideACatchAllThatPassesTheEndOn) {
    // The bare throw runs inside the catch-all, so it rethrows the end of the call and not the
    // EINVAL whose handler surrounds it.
    const test::ServerProcess server(path, OBJECT, [] { echoInAHandler([] { throw; }); });
    const DoorClient client = bound();
    EXPECT_EQ(callEcho(client, 1), 0);
    EXPECT_EQ(callEcho(client, 2), 0);
}

// What C++ lets a catch-all do with what it caught, also while another exception is being handled.
TEST_F(Server, AServiceMayHoldTheEndOfItsCallAndPassItOnAsAnyException) {
    static const auto passingOn = [] {
        std::exception_ptr held;
        try {
            echo();
        } catch (...) {
            held = std::current_exception();
        }
        // Rethrown after the handler has ended; until then `held` alone keeps the exception alive.
        if (held) std::rethrow_exception(held);
    };
    static const auto passingOnInAHandler = [] {
        echoInAHandler([] { std::rethrow_exception(std::current_exception()); });
    };
    static const auto askingWhatItIs = [] {
        try {
            echo();
        } catch (...) {
            try {
                // Rethrown just to look at its type. As the inner handler does not match, it goes
                // on out of the service.
                throw;
            } catch (const std::exception&) {
                ADD_FAILURE() << "the end of a call is a std::exception";
            }
        }
    };
    // The unary plus turns the lambdas, each of a type of its own, into function pointers that fit
    // one list.
    for (const auto& service : {+passingOn, +passingOnInAHandler, +askingWhatItIs}) {
        const test::ServerProcess server(path, [service](DoorServer& door) {
            DoorServer::doorServerCreate(startOneThread);
            static FunctionService function(service);
            door.registerObj(&function, OBJECT);
        });
        const DoorClient client = bound();
        // One retry, as the descriptor for the path may still lead to the server of the round
        // before.
        for (int call = 0; call < 3; ++call) EXPECT_EQ(callEcho(client, call, 1), 0) << "call " << call;
    }
}

// Swallowing the end would let the thread carry on with a service whose caller has its answer, and
// the -1 would go to somebody else. The process therefore ends, but the caller before that must
// still get its reply.
TEST_F(Server, AServiceThatKeepsTheEndOfItsCallFromPassingEndsItsProcessAfterTheReply) {
    static const auto swallowingTheEnd = [] {
        try {
            echo();
        } catch (...) {
        }
        DoorService::setReturn(-1);  // Would be the next caller's reply.
    };
    static const auto inAHandler = [] {
        try {
            throw EINVAL;
        } catch (int) {
            swallowingTheEnd();
        }
    };
    for (const std::function<void()>& service : {std::function<void()>(swallowingTheEnd), {inAHandler}}) {
        const test::ServerProcess server(path, OBJECT, service);
        const DoorClient client = bound();
        EXPECT_EQ(callEcho(client, 1, 1), 0);  // The path's descriptor may be of the server before.
        EXPECT_TRUE(test::eventually([&] { return rawDoorCall(path, wire(3, 1)) == DEAD_DOOR; }));
    }
}

// A call with 5 makes the service call its own door with 4, and so on down to 0. That nests six
// calls, each of which keeps its thread until the inner ones have returned, so the pool has to
// grow meanwhile. A failure at any depth comes back as -1.
TEST_F(Server, AServiceMayCallItsOwnDoorEvenThroughAStaleDescriptor) {
    const DoorClient client = bound();
    DoorServer& server = lastingServer(OBJECT, [client] {
        int depth = 0;
        DoorService::getParam(depth);
        DoorService::setReturn(depth > 0 && callEcho(client, depth - 1) != 0 ? -1 : depth);
        DoorService::doorReturn();
    });
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);
    EXPECT_EQ(callEcho(client, 5, 1), 0);
}

TEST_F(Server, ThePoolGrowsOnlyThroughItsHookWhichMayThrow) {
    static constexpr int MAX_THREADS = 3;
    static std::atomic<int> requested = 0;
    static std::latch allBusy(MAX_THREADS);
    const test::ServerProcess server(path, [](DoorServer& door) {
        DoorServer::doorServerCreate([](door_info_t*) {
            // The hook counts what the pool asks for. Past three it throws instead of starting a
            // thread, which must cost neither the server nor a caller anything.
            if (++requested > MAX_THREADS) throw EAGAIN;
            std::thread([] { door_return(nullptr, 0, nullptr, 0); }).detach();
        });
        static FunctionService service([] {
            static std::atomic<int> threads = 0;
            thread_local const int number = ++threads;
            // Each of the first three threads waits once, in its first call, until all three are
            // there, so they must exist side by side. A fourth would leave its caller without a
            // reply and fail the test. The exchange keeps a thread from counting the latch down
            // twice.
            if (thread_local bool first = true; std::exchange(first, false) && number <= MAX_THREADS)
                allBusy.arrive_and_wait();
            if (number <= MAX_THREADS) echo();
        });
        door.registerObj(&service, OBJECT);
    });

    const DoorClient client = bound();
    std::vector<std::future<int>> calls;
    calls.reserve(20);
    for (int i = 0; i < 20; ++i) calls.push_back(std::async(std::launch::async, callEcho, client, i, 0));
    for (auto& call : calls) EXPECT_EQ(call.get(), 0);
}

// A user's calls that wait for a byte on `release` keep busy only half of the four threads, root is served
// beside them, and each of them is served in its turn.
TEST_F(Server, AUserKeepsNoMoreThanHalfOfThePoolBusyAndAllItsCallsAreServed) {
    if (geteuid() != 0) GTEST_SKIP() << "changing IDs needs root";
    static constexpr int THREADS = 4;
    static constexpr uid_t USER = 501;
    static constexpr int CALLS = 3 * THREADS;
    static int release[2];
    static int entered[2];
    // Made before the server and the user's process, so that both inherit the ends. A call of the
    // user writes one byte to `entered` when it starts and then blocks until it gets one from
    // `release`.
    ASSERT_EQ(pipe(release) | pipe(entered), 0);
    const qel::UniqueFd releaseRead(release[0]), releaseWrite(release[1]), enteredRead(entered[0]),
        enteredWrite(entered[1]);
    // Lets callsEntered() read what is there and stop, instead of waiting for the next call.
    ASSERT_EQ(fcntl(entered[0], F_SETFL, O_NONBLOCK), 0);
    const test::ServerProcess server(path, [](DoorServer& door) {
        DoorServer::doorServerCreate([](door_info_t*) {
            static std::atomic<int> started = 0;
            if (++started <= THREADS) std::thread([] { door_return(nullptr, 0, nullptr, 0); }).detach();
        });
        static FunctionService service([] {
            door_cred_t caller{};
            char byte = 1;
            if (DoorService::doorCred(caller) == 0 && caller.effectiveUid == USER &&
                (write(entered[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1))
                std::abort();
            echo();
        });
        door.registerObj(&service, OBJECT);
    });

    test::ChildProcess user([&] {
        // The group goes first, since the process may no longer change it once it has given up
        // root.
        if (setresgid(USER, USER, USER) != 0 || setresuid(USER, USER, USER) != 0) return 1;
        std::atomic<int> answered = 0;
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < CALLS; ++i)
                callers.emplace_back([&, i] { answered += callEcho(bound(), i) == 0 ? 1 : 0; });
        }
        // Read after the block has joined the callers, so the count is final.
        return answered == CALLS ? 0 : 2;
    });
    auto callsEntered = [&, count = 0]() mutable {
        for (char byte = 0; read(enteredRead.get(), &byte, 1) == 1;) ++count;
        return count;
    };
    EXPECT_TRUE(test::eventually([&] { return callsEntered() == THREADS / 2; }));
    std::future root = std::async(std::launch::async, [&] { return callEcho(bound(), 42); });
    // A bounded wait rather than get(): if root is not served, the test still goes on to release
    // the user's calls and can end.
    const bool rootServed = root.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_EQ(callsEntered(), THREADS / 2);

    const std::string bytes(CALLS, 'x');
    // One byte for each of the 12 calls, also for those that have not been let in yet.
    ASSERT_EQ(write(releaseWrite.get(), bytes.data(), bytes.size()), CALLS);
    EXPECT_TRUE(rootServed);
    EXPECT_EQ(root.get(), 0);
    EXPECT_EQ(user.wait(), 0);
}

// A client that sends each thread one large request must not leave the daemon holding them all.
TEST_F(Server, AThreadGivesBackTheRoomOfALargeRequestOnceItIsIdle) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer keeps what is freed";
#endif
    constexpr std::size_t LARGE = 3'000'000;
    const test::ServerProcess server(path, [](DoorServer& door) {
        DoorServer::doorServerCreate(startOneThread);
        static FunctionService service([] {
            DoorService::setReturn(0);
            DoorService::doorReturn();
        });
        door.registerObj(&service, OBJECT);
    });
    const auto residentKilobytes = [&] {
        std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("VmRSS:")) continue;
        return std::stol(line.substr(line.find_first_of("0123456789")));
    };
    const DoorClient client = bound();
    DoorClient::setMethodID(1);
    DoorClient::setParam(1);
    ASSERT_EQ(client.doorCall(), 0);
    // Taken after a small call, so that what the thread sets up for its first request does not
    // count as growth.
    const long atRest = residentKilobytes();

    const std::string large(LARGE, 'x');
    DoorClient::setMethodID(1);
    DoorClient::setVoidParam(large.data(), large.size());
    ASSERT_EQ(client.doorCall(), 0);
    // Shows that the measurement sees the request at all: 3,000,000 bytes are about 2,930 KB,
    // above the 2,048 asked for. Without this, the check for less than 1,024 KB could pass for
    // nothing.
    EXPECT_GT(residentKilobytes(), atRest + 2'048);
    EXPECT_TRUE(test::eventually([&] { return residentKilobytes() < atRest + 1'024; }))
        << residentKilobytes() << " KB, at rest " << atRest;
}

TEST_F(Server, OnlyBoundThreadsServeAPrivateDoor) {
    static thread_local bool isBound = false;
    DoorServer& server = lastingServer(OBJECT, [] {
        DoorService::setReturn(isBound);
        DoorService::doorReturn();
    });
    const test::ScriptedDoor withSharedThreads(dir / "shared");
    DoorServer::doorServerCreate([](door_info_t* privateDoor) {
        // The hook is also called with null, when threads for the shared pool are wanted. For the
        // private door the cookie leads to its DoorServer, to which the new thread must bind
        // before door_return makes it available.
        if (privateDoor == nullptr) return;
        std::thread([owner = static_cast<DoorServer*>(privateDoor->cookie)] {
            isBound = owner->doorBind() == 0;
            door_return(nullptr, 0, nullptr, 0);
        }).detach();
    });
    ASSERT_EQ(server.doorCreate(path.c_str(), DOOR_PRIVATE), 0);
    // The 1 is isBound of the thread that answered; a single reply from an unbound thread would
    // bring 0.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rawDoorCall(path, wire(3, 1)), wire(0, 1));

    EXPECT_EQ(server.doorBind(), 0);
    EXPECT_EQ(server.doorUnbind(), 0);
    EXPECT_EQ(server.doorUnbind(), EBADF);
    EXPECT_TRUE(log.has(DOOR_UNBIND_FAILED, Severity::Warning));
}

TEST_F(Server, KnowsTheCallersPresentIdsAndTheDirectoryKeepsOthersOut) {
    door_cred_t caller{};
    // Outside a call there is no caller to describe. Checked before the skip, as it needs no root.
    EXPECT_EQ(DoorService::doorCred(caller), EINVAL);
    if (geteuid() != 0) GTEST_SKIP() << "changing IDs needs root";

    const test::ServerProcess server(path, OBJECT, [&] {
        DoorService::doorCred(caller);
        DoorService::setVoidReturn(&caller, sizeof caller);
        DoorService::doorReturn();
    });
    const auto callAs = [&](uid_t realUid, uid_t effectiveUid, gid_t realGid, gid_t effectiveGid) {
        // The saved IDs stay 0, which is what allows the way back to root after the call.
        EXPECT_EQ(setresgid(realGid, effectiveGid, 0) | setresuid(realUid, effectiveUid, 0), 0);
        std::string reply = rawDoorCall(path, wire(3, 1));
        EXPECT_EQ(setresuid(0, 0, 0) | setresgid(0, 0, 0), 0);
        return reply;
    };
    // The reply lists status, effective user and group, real user and group, and process ID. All
    // calls come from one process, so IDs remembered from an earlier call would show up here.
    EXPECT_EQ(callAs(0, 0, 0, 0), wire(0, 0, 0, 0, 0, getpid()));
    EXPECT_EQ(callAs(501, 0, 601, 0), wire(0, 0, 0, 501, 601, getpid()));
    EXPECT_EQ(callAs(501, 502, 601, 602), wire(0, 502, 602, 501, 601, getpid()));
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(callAs(501, 502, 601, 602), DEAD_DOOR);
}

TEST_F(Server, AForkedChildDoesNotHideItsParentsDeath) {
    const std::string lifeline = dir.write("lifeline", "");
    test::ServerProcess server(path, OBJECT, [&] {
        // The child inherits the server's descriptors and lives on when its parent is killed. If
        // the client noticed the death just by those being closed, its call would last as long as
        // the child, which waits for the lifeline file to vanish and writes "gave-up" when that
        // takes too long.
        if (fork() == 0) {
            if (!test::eventually([&] { return access(lifeline.c_str(), F_OK) != 0; }))
                dir.write("gave-up", "");
            _exit(0);
        }
        raise(SIGKILL);
    });
    EXPECT_EQ(callEcho(bound(), 1), EINTR);
    EXPECT_FALSE(std::filesystem::exists(dir / "gave-up"));
}

TEST_F(Server, MonitorsAnAnnouncedClientOnceUntilItEnds) {
    test::ChildProcess client([&] {
        // Repeated because the door is created after this process has started; the first empty
        // reply means that the announcement was taken. The second announcement must not start
        // another monitor.
        if (!test::eventually([&] { return rawDoorCall(path, wire(-50)).empty(); })) return 1;
        rawDoorCall(path, wire(-50));
        dir.write("announced", "");
        return pause();
    });
    DoorServer& server = lastingServer(OBJECT, echo);
    ASSERT_EQ(server.doorCreate(path.c_str(), 0), 0);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / "announced"); }));
    const std::string started = "client monitor thread started: pid=" + std::to_string(client.pid());
    ASSERT_TRUE(test::eventually([&] { return log.hasText(started); }));
    // False as long as the process is monitored. After its death the same call succeeds as soon as
    // the monitor has let go of the ID.
    EXPECT_FALSE(server.addHeartbeat(client.pid()));

    client.kill();
    EXPECT_TRUE(test::eventually([&] { return server.addHeartbeat(client.pid()); }));
    EXPECT_THAT(log.texts(0), Contains(started).Times(1));
}

// With a single thread, which a parked request would keep from everybody else.
// More than a process may keep connections.
TEST_F(Server, HeartbeatRequestsHoldNoThreadAndLastAsLongAsTheServer) {
    constexpr int PARKED = qel::door::MAX_CONNECTIONS_PER_PROCESS + 16;
    test::ServerProcess server(path, [&](DoorServer& door) {
        DoorServer::doorServerCreate([](door_info_t*) {
            static std::once_flag once;
            std::call_once(once, [] { std::thread([] { door_return(nullptr, 0, nullptr, 0); }).detach(); });
        });
        static FunctionService service([&] {
            // Counts the heartbeat requests in the server's own log. The spelling of the text is
            // that of the message and has to follow it.
            DoorService::setReturn(
                static_cast<int>(std::ranges::count(log.texts(0), "recieved heartbeat request")));
            DoorService::doorReturn();
        });
        door.registerObj(&service, OBJECT);
    });
    std::vector<std::future<int>> parked;
    for (int i = 0; i < PARKED; ++i)
        parked.push_back(
            std::async(std::launch::async, [&] { return DoorServer::heartbeatMonitor(path.c_str()); }));
    // The same single thread answers this call while all the heartbeat requests are pending, so
    // none of them can be holding it.
    EXPECT_TRUE(test::eventually([&] { return rawDoorCall(path, wire(3, 1)) == wire(0, PARKED); }));
    EXPECT_TRUE(std::ranges::none_of(parked, [](const auto& call) {
        return call.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
    }));
    server.kill();
    for (auto& call : parked) EXPECT_EQ(call.get(), EINTR);

    door_desc_t none;
    EXPECT_EQ(DoorServer::heartbeatMonitor((dir / "missing").c_str()), 22);
    EXPECT_EQ(DoorServer::heartbeatMonitor(0), 22);
    EXPECT_EQ(DoorServer::heartbeatMonitor(&none), 22);
}

// The bytes of the door's memory files that a process holds open.
long memoryFileBytes(pid_t pid) {
    long bytes = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // Descriptors may be closed while the directory is being read. With an error code the link
        // then reads as empty and is passed over, where the other overload would throw. stat goes
        // through the /proc entry, as the descriptor belongs to another process.
        std::error_code error;
        struct stat file {};
        if (std::filesystem::read_symlink(fd, error).string().starts_with("/memfd:door-message") &&
            stat(fd.path().c_str(), &file) == 0)
            bytes += file.st_size;
    }
    return bytes;
}

TEST_F(Server, AnIdleConnectionKeepsNoMemoryFileOfALargeMessage) {
    const test::ServerProcess server(path, OBJECT, echo);
    constexpr std::size_t SMALL = 64 << 10;
    std::vector<std::jthread> clients(4);
    std::latch answered(static_cast<std::ptrdiff_t>(clients.size()));
    std::latch checked(1);
    for (std::jthread& thread : clients) {
        thread = std::jthread([&] {
            const DoorClient client = bound();
            std::string bytes(10 << 20, 'x');
            // The large message comes both as the first of its connection and, below, after a
            // small one whose file may be kept; neither time may 10 MB stay behind.
            for (const std::size_t size : {bytes.size(), SMALL}) {
                DoorClient::setMethodID(1);
                DoorClient::setVoidParam(bytes.data(), size);
                EXPECT_EQ(client.doorCall(), 0);
            }
            DoorClient::setMethodID(1);
            DoorClient::setVoidParam(bytes.data(), bytes.size());
            EXPECT_EQ(client.doorCall(), 0);
            answered.count_down();
            checked.wait();  // With the connection kept, idle.
        });
    }
    answered.wait();
    // One file of 64 KB for each of the four connections is allowed, 256 KB in all. The server may
    // still be closing files when the replies are there, so it is given time.
    EXPECT_TRUE(test::eventually([&] { return memoryFileBytes(server.pid()) <= long{4 * SMALL}; }))
        << memoryFileBytes(server.pid());
    EXPECT_LE(memoryFileBytes(getpid()), long{4 * SMALL});
    checked.count_down();
}

TEST_F(Server, MonitorsOnlyAFewProcessesOfEachUser) {
    constexpr uid_t USER = 501;
    const test::ServerProcess server(path, OBJECT, echo);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const qel::UniqueFd replies(ends[0]);
    const auto announceAsUser = [&] {
        return std::make_unique<test::ChildProcess>([&] {
            if (setresgid(USER, USER, USER) != 0 || setresuid(USER, USER, USER) != 0) return 1;
            const char monitored = rawDoorCall(path, wire(-50)).empty() ? 1 : 0;
            // Reports whether the announcement was taken, after which the process stays alive to
            // keep its place.
            if (write(ends[1], &monitored, 1) != 1) return 1;
            return pause();
        });
    };
    const auto nextReply = [&] {
        char monitored = 0;
        return read(replies.get(), &monitored, 1) == 1 && monitored == 1;
    };

    std::vector<std::unique_ptr<test::ChildProcess>> clients;
    int monitored = 0;
    // Runs once more than the limit, so exactly one of the processes has to be turned away.
    // Reading the reply inside the loop makes them announce themselves one after the other.
    for (unsigned i = 0; i <= DoorServer::MAX_MONITORED_PER_USER; ++i) {
        clients.push_back(announceAsUser());
        monitored += nextReply() ? 1 : 0;
    }
    EXPECT_EQ(monitored, DoorServer::MAX_MONITORED_PER_USER);
    EXPECT_EQ(rawDoorCall(path, wire(-50)), "") << "another user has room";

    clients.front()->kill();
    EXPECT_TRUE(test::eventually([&] {
        // A process that was refused does not ask again, so each attempt needs a new one, until
        // the server has noticed the death and freed the place.
        clients.push_back(announceAsUser());
        return nextReply();
    }));
    close(ends[1]);
}

}  // namespace
