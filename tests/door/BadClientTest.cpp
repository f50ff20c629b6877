/*
 * Plays clients that send malformed packets, stall, die or hoard connections, and checks that a
 * server with one thread goes on serving others. Most tests open raw sockets through connection()
 * and write packets by hand with sendPacket(), while ordinary calls through `client` or a new
 * thread show whether service continues. SetUp() notes how many descriptors the server has open.
 * TearDown() expects that number again, so each test also checks that no connection or passed
 * descriptor is left behind.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <deque>
#include <latch>
#include <mutex>
#include <random>
#include <thread>

#include <platform/os/UniqueFd.h>
#include <platform/os/door/Address.h>
#include <platform/os/door/Admission.h>
#include <platform/os/door/Message.h>

#include "DoorTest.h"

using qel::UniqueFd;
using qel::door::MAX_CONNECTIONS_PER_PROCESS;
using qel::door::MAX_CONNECTIONS_PER_USER;
using test::wire;

namespace {

// The server has a single thread, so a client that held it would stop all others.
class BadClient : public test::DoorTest {
protected:
    void SetUp() override {
        // Called before counting, so that the count at rest includes the connection of this
        // thread.
        ASSERT_EQ(callEcho(client, 1), 0);
        descriptorsAtRest = descriptorsOf(server.pid());
    }

    void TearDown() override {
        // Comes first because the server may have closed this thread's connection as an idle one;
        // the call restores it, and the count can match again.
        expectOthersAreServed();
        EXPECT_TRUE(test::eventually([&] { return descriptorsOf(server.pid()) == descriptorsAtRest; }));
    }

    void expectOthersAreServed() const { EXPECT_EQ(callEcho(client, 42), 0); }

    // From a thread of its own, which has to connect.
    int callFromNewThread(unsigned retries = 0) const {
        int result = -1;
        // The join makes `result` final before it is returned. bound() is called inside the new
        // thread, as connections belong to threads.
        std::jthread([&] { result = callEcho(bound(), 42, retries); }).join();
        return result;
    }

    // Counts all descriptors above those at rest, so a passed file that the server still has open
    // shows up here too.
    long connectionsHeld() const { return descriptorsOf(server.pid()) - descriptorsAtRest; }

    UniqueFd connection() const {
        UniqueFd fd(socket(AF_UNIX, qel::door::SOCKET_TYPE, 0));
        // The temporary UniqueFd lives until the end of this statement, so the file stays open
        // while the address is read from it.
        const std::optional address =
            qel::door::Address::readFrom(UniqueFd(open(path.c_str(), O_RDONLY)).get());
        EXPECT_TRUE(address && address->connect(fd.get()) == 0);
        return fd;
    }

    // One packet, whatever it says, with `copies` of a descriptor.
    static bool sendPacket(const UniqueFd& socket, std::string bytes, int fd = -1, std::size_t copies = 0) {
        // A control message is this header followed directly by the descriptors. With no copies it
        // is an empty list.
        std::string control = wire(cmsghdr{CMSG_LEN(copies * sizeof fd), SOL_SOCKET, SCM_RIGHTS});
        for (std::size_t i = 0; i < copies; ++i) control += wire(fd);
        iovec data{bytes.data(), bytes.size()};
        const msghdr header{nullptr, 0, &data, 1, control.data(), control.size(), 0};
        // Without MSG_NOSIGNAL a packet to a closed connection would kill the test with SIGPIPE;
        // without MSG_DONTWAIT a full buffer would block it. Both cases return false instead.
        return sendmsg(socket.get(), &header, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
    }

    // The length goes in front, counting only the request and not itself.
    static std::string packet(const std::string& request) { return wire(request.size(), request); }

    static bool isHungUp(const UniqueFd& socket) {
        // No events are asked for, so an unread reply does not count; poll() reports a hang-up or
        // an error regardless.
        pollfd hangUp{socket.get(), 0, 0};
        return poll(&hangUp, 1, 0) == 1;
    }

    const test::ServerProcess server{path, [](DoorServer& door) {
                                         DoorServer::doorServerCreate(startOneThread);
                                         static test::FunctionService service(echo);
                                         door.registerObj(&service, OBJECT);
                                     }};
    const DoorClient client = bound();
    long descriptorsAtRest = 0;
};

TEST_F(BadClient, AMalformedPacketEndsOnlyItsOwnConnection) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const UniqueFd silentPipe(ends[0]);
    // Kept open so that the pipe is neither readable nor at its end: a server that tried to read
    // from it would block its only thread.
    const UniqueFd writeEnd(ends[1]);
    const UniqueFd emptyFile(memfd_create("empty", 0));
    // The announced length is the first number: 100 or 4 is followed by two ints, which are 8
    // bytes. The 250 descriptors stay below the 253 that Linux allows in one message, so they do
    // reach the server.
    const struct {
        const char* fault;
        std::string bytes;
        int fd = -1;
        std::size_t copies = 0;
    } cases[] = {
        {"nothing", "", emptyFile.get(), 1},
        {"half a length", "abc"},
        {"less than announced", wire(100ULL, 3, 1)},
        {"more than announced", wire(4ULL, 3, 1)},
        {"larger than a packet", packet(std::string(50'000, 'x'))},
        {"a huge length", wire(~0ULL), emptyFile.get(), 1},
        {"large data without its file", wire(50'000ULL)},
        {"large data in too short a file", wire(50'000ULL), emptyFile.get(), 1},
        {"large data in a pipe", wire(50'000ULL), silentPipe.get(), 1},
        {"too many descriptors", packet(wire(3, 1)), emptyFile.get(), 250},
    };
    for (const auto& [fault, bytes, fd, copies] : cases) {
        const UniqueFd socket = connection();
        ASSERT_TRUE(sendPacket(socket, bytes, fd, copies)) << fault;
        EXPECT_TRUE(test::eventually([&] { return isHungUp(socket); })) << fault;
    }
}

TEST_F(BadClient, GarbageRequestsAreAllAnswered) {
    std::mt19937 random(testing::UnitTest::GetInstance()->random_seed());
    // Names the seed in a failure, so that the same garbage can be produced again.
    SCOPED_TRACE("--gtest_random_seed=" + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
    for (int i = 0; i < 500; ++i) {
        // Every other request starts with a real object, so that garbage also gets past the
        // lookup. Up to 15 random bytes follow, and a request may be quite empty.
        std::string request = i % 2 == 0 ? wire(OBJECT) : "";
        for (auto size = random() % 16; size > 0; --size) request += static_cast<char>(random());
        EXPECT_THAT(test::rawDoorCall(path, request), testing::Not(testing::StartsWith("errno")));
    }
}

TEST_F(BadClient, OneThatStallsOrNeverReadsHoldsNoThread) {
    const UniqueFd silent = connection();
    const UniqueFd deaf = connection();
    // Each echo sends the 16,000 bytes back, so replies that nobody reads soon fill the buffer.
    const std::string request = packet(wire(3, 1, std::string(16'000, 'x')));
    EXPECT_TRUE(test::eventually([&] {
        // The result does not matter: the socket may be full, or already closed by the server.
        sendPacket(deaf, request);
        expectOthersAreServed();
        return isHungUp(deaf);
    }));
    // Being silent is no offence: only the client that does not read its replies is cut off.
    EXPECT_FALSE(isHungUp(silent));
}

TEST_F(BadClient, OneThatDiesFreesTheThreadThatServedIt) {
    for (const std::string& request : {wire(3, 1), wire(-49)}) {
        for (int i = 0; i < 20; ++i) {
            const UniqueFd socket = connection();
            // Passes two descriptors along, which the server has to close even if the client is
            // gone; TearDown() would count them.
            sendPacket(socket, packet(request), STDERR_FILENO, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(100 * i));  // To die at different moments.
        }
        expectOthersAreServed();
    }
}

TEST_F(BadClient, IdleOnesBeyondTheDescriptorLimitAreKeptWaitingNotDropped) {
    // Leaves room for 8 more descriptors under the soft limit and 50 under the hard one, up to
    // which a process may raise its own soft limit.
    const rlimit tight{static_cast<rlim_t>(descriptorsAtRest) + 8,
                       static_cast<rlim_t>(descriptorsAtRest) + 50};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    // Together within the share of one process, but not within the descriptors.
    constexpr int HALF = MAX_CONNECTIONS_PER_PROCESS / 2 - 2;
    std::deque<UniqueFd> idle;
    for (int i = 0; i < HALF; ++i) idle.push_back(connection());
    // A new thread has to connect, so this shows that a newcomer is still accepted, not just that
    // an old connection works.
    std::jthread([&] { expectOthersAreServed(); }).join();

    for (int i = 0; i < HALF; ++i) idle.push_back(connection());
    expectOthersAreServed();
    EXPECT_TRUE(std::ranges::none_of(idle, isHungUp));
    // Has to connect while the idle ones fill the server. It is joined at the end of the scope,
    // after clear() has made room for it.
    const std::jthread queued([&] { expectOthersAreServed(); });
    idle.clear();
}

TEST_F(BadClient, AProcessBeyondItsShareOfConnectionsLosesIdleOnesAndIsNotRefused) {
    std::deque<UniqueFd> held;
    constexpr unsigned BEYOND = 5;
    // Makes MAX + 4 connections, which with that of this thread is 5 beyond the share. If the
    // server closes this thread's as one of the 5, only 4 of those held are hung up, hence BEYOND
    // - 1. The count at rest already includes one connection, hence MAX - 1.
    for (unsigned i = 1; i < MAX_CONNECTIONS_PER_PROCESS + BEYOND; ++i) held.push_back(connection());

    // The server keeps the process's share; which idle ones it closed is its own choice, and the
    // process's other connection may be one of them.
    EXPECT_TRUE(test::eventually([&] {
        return std::ranges::count_if(held, isHungUp) >= BEYOND - 1 &&
               connectionsHeld() == MAX_CONNECTIONS_PER_PROCESS - 1;
    }));
    EXPECT_EQ(callFromNewThread(), 0);
    expectOthersAreServed();
}

// Each thread keeps its connection while it lives, and calls again later through it.
TEST_F(BadClient, ManyThreadsOfOneProcessAreAllServedAtOnceAndAgainLater) {
    constexpr int THREADS = 100;
    std::vector<std::jthread> threads(THREADS);
    std::atomic<int> answered = 0;
    std::latch called(THREADS);
    std::latch again(1);
    std::latch calledAgain(THREADS);
    for (std::jthread& thread : threads) {
        thread = std::jthread([&] {
            const DoorClient own = bound();
            answered += callEcho(own, 7) == 0 ? 1 : 0;
            called.count_down();
            // Keeps every thread alive, and with it its connection, until all have called once; so
            // all the connections exist together.
            again.wait();
            answered += callEcho(own, 8) == 0 ? 1 : 0;
            // Signals after the answer has been counted, so the total is final when the wait below
            // returns.
            calledAgain.count_down();
        });
    }
    called.wait();
    EXPECT_EQ(answered, THREADS);
    again.count_down();
    calledAgain.wait();
    EXPECT_EQ(answered, 2 * THREADS);
}

TEST_F(BadClient, AUsersProcessesTogetherHoldNoMoreThanItsShareAndRootIsStillServed) {
    constexpr uid_t USER = 501;
    // One process more than it takes to fill the user's share, so that the limit of the user is
    // reached and not just that of each process.
    constexpr unsigned PROCESSES = MAX_CONNECTIONS_PER_USER / MAX_CONNECTIONS_PER_PROCESS + 1;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const UniqueFd connected(ends[0]);
    std::vector<std::unique_ptr<test::ChildProcess>> users;
    for (unsigned i = 0; i < PROCESSES; ++i) {
        users.push_back(std::make_unique<test::ChildProcess>([&] {
            // The group goes first: once the uid is given up, the process may no longer change its
            // group.
            if (setresgid(USER, USER, USER) != 0 || setresuid(USER, USER, USER) != 0) return 1;
            std::deque<UniqueFd> held;
            for (unsigned j = 0; j < MAX_CONNECTIONS_PER_PROCESS; ++j) held.push_back(connection());
            const char done = 1;
            // One byte tells the parent that this child has made all its connections; pause() then
            // keeps them open.
            if (write(ends[1], &done, 1) != 1) return 1;
            return pause();
        }));
    }
    // With the parent's copy closed, read() returns 0 instead of waiting forever if the children
    // end without writing.
    close(ends[1]);
    for (unsigned i = 0; i < PROCESSES; ++i) {
        char done = 0;
        ASSERT_EQ(read(connected.get(), &done, 1), 1);
    }

    EXPECT_TRUE(test::eventually([&] { return connectionsHeld() == MAX_CONNECTIONS_PER_USER; }))
        << connectionsHeld();
    // The test itself runs as another user than the children, so their full share must not keep
    // its new connection out.
    EXPECT_EQ(callFromNewThread(), 0);
    users.clear();
}

}  // namespace
