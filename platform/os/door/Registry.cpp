#include "Registry.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/mman.h>

#include <algorithm>
#include <limits>

#include "DoorFile.h"
#include "Message.h"

namespace qel::door {
namespace {

// A client sends one request and waits, so each edge stands for one request and wakes one thread, and a
// connection never has to be armed again.
int control(int operation, const Endpoint& endpoint) {
    epoll_event event{EPOLLIN | (endpoint.client ? EPOLLET : EPOLLONESHOT), {.u64 = endpoint.key}};
    return epoll_ctl(endpoint.door->pool->events.get(), operation, endpoint.socket.get(), &event) == 0
               ? 0
               : errno;
}

bool makeReady(Pool& pool) {
    if (!pool.events) pool.events.reset(epoll_create1(EPOLL_CLOEXEC));
    return static_cast<bool>(pool.events);
}

// The child has none of its parent's threads.
void forgetThreads(Pool& pool) {
    pool.events.reset();
    pool.threads = 0;
    pool.freeThreads = 0;
    pool.shares.clear();
}

}  // namespace

Registry& Registry::instance() {
    static auto* const neverDestroyed = new Registry();
    return *neverDestroyed;
}

Registry::Registry() {
    pthread_atfork([] { instance().lockAll(); }, [] { instance().unlockAll(); },
                   [] {
                       instance().closeAllInChild();
                       instance().unlockAll();
                   });
}

void Registry::lockAll() {
    mutex.lock();
    shared.sharesGuard.lock();
    for (Pool& pool : privatePools) pool.sharesGuard.lock();
}

void Registry::unlockAll() {
    for (Pool& pool : privatePools) pool.sharesGuard.unlock();
    shared.sharesGuard.unlock();
    mutex.unlock();
}

// A child that kept these open would hide its parent's death from the clients.
void Registry::closeAllInChild() {
    for (auto& [key, endpoint] : endpoints) endpoint->socket.reset();
    for (Door& door : doors) door.descriptor.reset();
    for (Pool& pool : privatePools) forgetThreads(pool);
    forgetThreads(shared);
    admission.clear();
}

Pool* Registry::sharedPool() {
    const std::scoped_lock lock(mutex);
    return makeReady(shared) ? &shared : nullptr;
}

Door* Registry::findDoor(int descriptor) {
    const auto found = std::ranges::find(doors, descriptor, [](Door& door) { return door.descriptor.get(); });
    return descriptor >= 0 && found != doors.end() ? &*found : nullptr;
}

Pool* Registry::poolOf(int descriptor) {
    const std::scoped_lock lock(mutex);
    const Door* door = findDoor(descriptor);
    return door != nullptr ? door->pool : nullptr;
}

int Registry::create(DoorProcedure procedure, void* cookie, bool isPrivate, int& descriptor) {
    const std::scoped_lock lock(mutex);
    UniqueFd file(memfd_create("door", MFD_CLOEXEC));
    if (!file) return errno;

    Pool& pool = isPrivate ? privatePools.emplace_back() : shared;
    if (isPrivate) {
        pool.isPrivate = true;
        pool.serverPid = getpid();
        pool.cookie = cookie;
    }
    if (!makeReady(pool)) return errno;
    doors.push_back({procedure, cookie, &pool, std::move(file), std::nullopt});
    descriptor = doors.back().descriptor.get();
    return 0;
}

int Registry::attach(int descriptor, const char* path) {
    const std::scoped_lock lock(mutex);
    Door* door = findDoor(descriptor);
    if (door == nullptr) return EBADF;
    if (door->address) return EBUSY;

    Listener listener;
    if (const int error = publish(path, listener); error != 0) return error;
    door->address = listener.address;
    if (const int error = listener.address.writeTo(descriptor); error != 0) return error;
    return watch(*door, std::move(listener.socket), std::nullopt);
}

int Registry::revoke(int descriptor) {
    const std::scoped_lock lock(mutex);
    Door* door = findDoor(descriptor);
    if (door == nullptr) return EBADF;

    if (door->address) unlink(door->address->path());
    door->descriptor.reset();
    closeConnections(*door);
    return 0;
}

void Registry::detach(const Address& address) {
    const std::scoped_lock lock(mutex);
    const auto door = std::ranges::find(doors, std::optional(address), &Door::address);
    if (door != doors.end()) closeConnections(*door);
}

// Under the lock. Its listener goes too.
void Registry::closeConnections(const Door& door) {
    std::erase_if(endpoints, [this, &door](const auto& item) {
        const Endpoint& endpoint = *item.second;
        if (endpoint.door != &door) return false;
        control(EPOLL_CTL_DEL, endpoint);
        shutdown(endpoint.socket.get(), SHUT_RD);  // No more requests, but a reply still gets out.
        if (endpoint.client && !endpoint.closing) admission.release(*endpoint.client);
        return true;
    });
}

int Registry::watch(const Door& door, UniqueFd socket, std::optional<ucred> client) {
    const Endpoint::Key key = ++lastKey;
    const auto endpoint = std::make_shared<Endpoint>(key, &door, std::move(socket), client);
    endpoints.emplace(key, endpoint);
    const int error = control(EPOLL_CTL_ADD, *endpoint);
    if (error != 0) forget(*endpoint);
    return error;
}

std::shared_ptr<const Endpoint> Registry::find(Endpoint::Key key) {
    const std::scoped_lock lock(mutex);
    const auto found = endpoints.find(key);
    return found != endpoints.end() ? found->second : nullptr;
}

int Registry::accept(const Endpoint& listener) {
    const std::scoped_lock lock(mutex);
    if (!endpoints.contains(listener.key)) return 0;  // Revoked meanwhile.

    UniqueFd socket(accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ucred client{};
    socklen_t size = sizeof client;
    if (!socket || getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &client, &size) != 0) return errno;
    if (!admission.admit(client) && !admitClosingIdle(client)) {
        refuse(socket.get());
        return 0;
    }
    return watch(*listener.door, std::move(socket), client);
}

// Under the lock. A client is refused only for the connections that it keeps busy: an idle one whose end
// makes room is closed instead, the client's own first, then its user's, and one that has been used
// before one that has not. Its client learns of that when it sends its next request, and connects again;
// a request already on its way is still served.
bool Registry::admitClosingIdle(const ucred& client) {
    const Endpoint* idlest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (const auto& [key, endpoint] : endpoints) {
        if (!endpoint->client || endpoint->busy || endpoint->closing) continue;
        const ucred& other = *endpoint->client;
        if (!admission.hasRoomInPlaceOf(client, other)) continue;
        const int rank = (other.pid == client.pid   ? 0
                          : other.uid == client.uid ? 2
                                                    : 4) +
                         (endpoint->used ? 0 : 1);
        if (rank < best) {
            idlest = endpoint.get();
            best = rank;
        }
    }
    if (idlest == nullptr) return false;
    idlest->closing = true;
    shutdown(idlest->socket.get(), SHUT_RD);
    admission.release(*idlest->client);
    return admission.admit(client);
}

void Registry::reportAgain(const Endpoint& endpoint) { control(EPOLL_CTL_MOD, endpoint); }

void Registry::drop(const Endpoint& endpoint) {
    const std::scoped_lock lock(mutex);
    control(EPOLL_CTL_DEL, endpoint);
    shutdown(endpoint.socket.get(), SHUT_RDWR);
    forget(endpoint);
}

// Under the lock.
void Registry::forget(const Endpoint& endpoint) {
    const auto found = endpoints.find(endpoint.key);
    if (found == endpoints.end()) return;
    if (endpoint.client && !endpoint.closing) admission.release(*endpoint.client);
    endpoints.erase(found);
}

}  // namespace qel::door
