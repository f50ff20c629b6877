// Replaces operator new for the whole program, so that it can count; the server is a fork of it.

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "DoorTest.h"

namespace {

std::atomic<long long> allocations = 0;

constexpr std::size_t LARGEST = 3'000'000;

class Allocation : public test::DoorTest {};

// Answers with the allocations that its process has made so far, and the bytes that it was sent.
void echoWithAllocations() {
    static std::array<char, LARGEST> bytes;
    const unsigned size = DoorService::paramBytesLeft();
    DoorService::getVoidParam(bytes.data(), size);
    DoorService::setReturn(allocations.load());
    DoorService::setVoidReturn(bytes.data(), size);
    DoorService::doorReturn();
}

TEST_F(Allocation, AWarmCallOfAnySizeAllocatesNothingOnEitherSide) {
    // Each thread keeps its own buffers: with one, every call after the first finds them warm.
    const test::ServerProcess server(path, [](DoorServer& door) {
        DoorServer::doorServerCreate(startOneThread);
        static test::FunctionService service(echoWithAllocations);
        door.registerObj(&service, OBJECT);
    });
    const DoorClient client = bound();
    static std::array<char, LARGEST> sent;
    static std::array<char, LARGEST> received;
    for (std::size_t i = 0; i < LARGEST; ++i) sent[i] = static_cast<char>(i % 251);

    // What the server counted while it received this call, and sent the reply to the one before.
    const auto call = [&](std::size_t size) {
        long long atServer = -1;
        DoorClient::setMethodID(1);
        DoorClient::setVoidParam(sent.data(), size);
        if (client.doorCall() != 0 || DoorClient::getReturn(atServer) != 0 ||
            DoorClient::getVoidReturn(received.data(), size) != 0)
            return -1LL;
        return atServer;
    };
    // The first makes the buffers and memory files that every later one uses; the second, the reply's.
    call(LARGEST);
    long long lastAtServer = call(LARGEST);

    for (const std::size_t size : {8UL, 100'000UL, LARGEST, 20'000UL, 16'376UL}) {
        const long long before = allocations;
        const long long atServer = call(size);
        EXPECT_EQ(allocations - before, 0) << "in the client, for " << size << " bytes";
        EXPECT_EQ(atServer, lastAtServer) << "in the server, for " << size << " bytes";
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + size, received.begin())) << size;
        lastAtServer = atServer;
    }
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
