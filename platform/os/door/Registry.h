#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <platform/os/Door.h>
#include <platform/os/UniqueFd.h>

#include "Address.h"
#include "Admission.h"
#include "Message.h"

namespace qel::door {

// The threads that wait on one epoll set. It is itself what the thread-creation hook is told.
struct Pool : door_info_t {
    // Of one user: its calls that threads serve, and the connections whose requests wait for one to end.
    struct Share {
        int busy = 0;
        std::deque<std::uint64_t> waiting;
    };

    bool isPrivate = false;
    UniqueFd events;
    std::atomic<int> threads = 0;
    std::atomic<int> freeThreads = 0;
    std::mutex sharesGuard;
    std::unordered_map<uid_t, Share> shares;
};

struct Door {
    DoorProcedure procedure;
    void* cookie;
    Pool* pool;
    UniqueFd descriptor;
    std::optional<Address> address;
};

// A socket that a pool watches. It stays open while a thread is using it, even if it is dropped.
struct Endpoint {
    using Key = std::uint64_t;

    Endpoint(Key key, const Door* door, UniqueFd socket, std::optional<ucred> client)
        : key(key), door(door), socket(std::move(socket)), client(client) {}

    Key key;
    const Door* door;
    UniqueFd socket;
    std::optional<ucred> client;  // With its effective IDs; empty for the door's listener.
    // Those that came with its first request, and only with that: written by the thread that serves it.
    mutable std::optional<ucred> realIds;

    // A client that does not wait for its replies garbles none but its own.
    mutable MemoryFile largeReplies;

    // Whether a thread serves a call of it; else it may be closed to make room for another. One that was
    // closed so counts against no bound and ends after its last call.
    mutable std::atomic<bool> busy = false;
    mutable std::atomic<bool> used = false;  // It has carried a request.
    mutable std::atomic<bool> closing = false;
};

// All that this process serves. Any thread may call anything. Pools and doors are never freed, since
// threads that cannot be stopped refer to them. Results are 0 or errno.
class Registry {
public:
    static Registry& instance();

    // Null, with errno set, if it cannot be made.
    Pool* sharedPool();

    // Null if the descriptor is not a door of this process.
    Pool* poolOf(int descriptor);

    int create(DoorProcedure procedure, void* cookie, bool isPrivate, int& descriptor);
    int attach(int descriptor, const char* path);
    int revoke(int descriptor);

    // Of a door of this process that the file at `address` led to: it takes no more calls.
    void detach(const Address& address);

    // Null if it has been dropped since its event was reported.
    std::shared_ptr<const Endpoint> find(Endpoint::Key key);

    // Takes one waiting client, or refuses one beyond its share. Any others are reported after a call of
    // reportAgain.
    int accept(const Endpoint& listener);
    // What waits at the endpoint, if anything, is reported again to a thread of its pool.
    void reportAgain(const Endpoint& endpoint);

    void drop(const Endpoint& endpoint);

private:
    Registry();

    Door* findDoor(int descriptor);
    void closeConnections(const Door& door);
    int watch(const Door& door, UniqueFd socket, std::optional<ucred> client);
    void forget(const Endpoint& endpoint);
    bool admitClosingIdle(const ucred& client);
    void closeAllInChild();
    void lockAll();  // Around a fork: the registry's lock, then each pool's.
    void unlockAll();

    std::mutex mutex;
    Pool shared;
    std::list<Pool> privatePools;
    std::list<Door> doors;
    std::unordered_map<Endpoint::Key, std::shared_ptr<Endpoint>> endpoints;
    Admission admission;
    Endpoint::Key lastKey = 0;
};

}  // namespace qel::door
