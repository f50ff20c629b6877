// The server's side of a door: what the threads of a pool do.

#include <malloc.h>
#include <setjmp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unwind.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#include <platform/os/Cancellation.h>
#include <platform/os/Door.h>

#include "Message.h"
#include "Registry.h"
#include "Result.h"

namespace qel::door {
namespace {

constexpr int MAX_DEFAULT_THREADS = 256;
constexpr uid_t ROOT = 0;
constexpr std::chrono::milliseconds PAUSE_WHEN_OUT_OF_DESCRIPTORS(10);

struct Invocation {
    const Endpoint& connection;
    door_cred_t caller;
};

thread_local const Invocation* unanswered = nullptr;
thread_local Pool* boundPool = nullptr;
thread_local bool inPool = false;

// Where a thread's request too large for a packet is read, kept for the next: a warm call of any size
// allocates nothing. Beyond the size of a kept memory file it is given back once the thread has waited a
// while for a request, so that no client leaves the daemon holding the largest request of each thread.
thread_local std::vector<char> largeRequests;
constexpr auto WAIT_BEFORE_GIVING_BACK = std::chrono::seconds(1);

int epollWait(const Pool& pool, epoll_event& event) {
    if (largeRequests.capacity() <= MemoryFile::MAX_KEPT_BYTES)
        return epoll_wait(pool.events.get(), &event, 1, -1);
    const int ready =
        epoll_wait(pool.events.get(), &event, 1, std::chrono::milliseconds(WAIT_BEFORE_GIVING_BACK).count());
    if (ready != 0) return ready;
    std::vector<char>().swap(largeRequests);
    malloc_trim(0);  // The C library keeps what it frees in an arena of the thread's, unless asked.
    return epoll_wait(pool.events.get(), &event, 1, -1);
}

void startDefaultThread(door_info_t* privateDoor) {
    static std::atomic<int> started = 0;
    if (started >= MAX_DEFAULT_THREADS) return;
    std::thread([privateDoor] {
        boundPool = static_cast<Pool*>(privateDoor);
        door_return(nullptr, 0, nullptr, 0);
    }).detach();
    ++started;
}

std::atomic<DoorThreadHook> threadHook = startDefaultThread;

// False if the hook failed; the pool then carries on with the threads that it has.
bool askForThread(Pool& pool) {
    try {
        if (const DoorThreadHook hook = threadHook) hook(pool.isPrivate ? &pool : nullptr);
        return true;
    } catch (const Unwind&) {
        throw;
    } catch (...) {
        return false;
    }
}

// Where the unwinding of an ended call stops: the frame of the thread's innermost endsCall.
struct CallEnd {
    _Unwind_Word frame;  // As the unwinder tells it there: the canonical frame address of its callee's.
    sigjmp_buf resume;
    CallEnd* outer;
};

thread_local CallEnd* callEnd = nullptr;

// What a catch-all handler on the way of an ended call catches: to the C++ runtime it is an exception of
// a type that no handler names, so that std::current_exception holds it and std::rethrow_exception passes
// it on as well as `throw;` does. Each thread has one, which the runtime never frees: the thread's own
// reference outlasts every other. Its unwinding has one phase only, as a call ends far more often than
// anything fails; what std::rethrow_exception makes of it is an ordinary exception, which endsCall
// catches.
struct CallEnded {};

// The header of such an exception, as the C++ ABI lays it out in front of the object.
struct CxaException {
    std::type_info* type;
    void (*destroy)(void*);
    std::terminate_handler unexpected;
    std::terminate_handler terminate;
    void* next;
    int handlers;
    int handlerSwitch;
    const unsigned char* actionRecord;
    const unsigned char* languageData;
    _Unwind_Ptr catchTemp;
    void* adjusted;
    _Unwind_Exception unwindHeader;
};
struct CountedException {
    int references;
    CxaException exception;
    CallEnded object;
};
static_assert(offsetof(CountedException, object) == alignof(CxaException) + sizeof(CxaException));
static_assert(offsetof(CxaException, unwindHeader) + sizeof(_Unwind_Exception) == sizeof(CxaException));

constexpr _Unwind_Exception_Class CXX_EXCEPTION = 0x474e5543'432b2b00;  // "GNUCC++\0"
thread_local CountedException ending{1, {}, {}};

// Every frame below endsCall's has run its cleanups by the time the unwinder comes to it, so the jump
// leaves nothing but the unwinder's own frames behind.
_Unwind_Reason_Code stopAtCallEnd(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                                  _Unwind_Context* context, void*) {
#ifdef __SANITIZE_ADDRESS__
    // As the sanitizer does for a throw, from below the frames that are left: those that have no cleanup
    // would keep their locals marked as out of scope, and the cleanups of those above would run onto them.
    __asan_handle_no_return();
#endif
    if (_Unwind_GetCFA(context) == callEnd->frame) siglongjmp(callEnd->resume, 1);
    if ((actions & _UA_END_OF_STACK) != 0) std::terminate();
    return _URC_NO_REASON;
}

// Called when the last handler that caught it is done. Only a `catch (...)` that keeps the end of a call
// from passing leaves no other reference to it: the service would run on after its reply as if door_return
// had failed, and answer nobody.
void handled(_Unwind_Reason_Code, _Unwind_Exception*) {
    if (std::atomic_ref(ending.references).load() <= 1) std::terminate();
}

// The thread's exceptions, as the C++ ABI lays them out. The end of a call counts as an exception in
// flight until its unwinding stops, which the runtime never learns of: then every later call of the thread
// would seem to run during an unwinding (std::uncaught_exceptions).
struct ExceptionsOfThread {
    void* caught;
    unsigned inFlight;
};

// In its callers' frames, as each frame costs the unwinder as much as a system call.
[[noreturn, gnu::always_inline]] inline void endCall() {
    CxaException& exception = ending.exception;
    exception = {};
    exception.type = const_cast<std::type_info*>(&typeid(CallEnded));
    exception.unexpected = exception.terminate = std::get_terminate();
    exception.unwindHeader.exception_class = CXX_EXCEPTION;
    exception.unwindHeader.exception_cleanup = handled;
    ++reinterpret_cast<ExceptionsOfThread*>(abi::__cxa_get_globals())->inFlight;  // As a throw counts it.
    _Unwind_ForcedUnwind(&exception.unwindHeader, stopAtCallEnd, nullptr);
    std::terminate();  // Only without unwinding tables.
}

int reply(std::span<const char> data, std::span<const door_desc_t> descriptors) {
    const Endpoint& connection = unanswered->connection;
    const int error = sendMessage(connection.socket.get(), data, descriptors, connection.largeReplies);
    if (error != 0 && !isLostPeer(error)) return error;
    if (error != 0) Registry::instance().drop(connection);
    unanswered = nullptr;
    return 0;
}

// A connection's client connects again when its IDs change, so the real IDs that the kernel gave its first
// request stay good. Later requests, and the replies, then carry none, which each would cost both ends.
const ucred& realIdsOf(const Endpoint& connection, const ReceivedMessage& request) {
    if (!connection.realIds) {
        connection.realIds = request.sender();
        const int off = 0;
        setsockopt(connection.socket.get(), SOL_SOCKET, SO_PASSCRED, &off, sizeof off);
    }
    return *connection.realIds;
}

void invoke(const Endpoint& connection, const ucred& effective, ReceivedMessage& request) {
    const ucred& real = realIdsOf(connection, request);
    const Invocation invocation{connection,
                                {effective.uid, effective.gid, real.uid, real.gid, effective.pid}};
    const Door& door = *connection.door;
    const std::span data = request.data();
    const std::span descriptors = request.descriptors();

    struct Procedure {
        const Door& door;
        std::span<char> data;
        std::span<door_desc_t> descriptors;
    } procedure{door, data, descriptors};

    unanswered = &invocation;
    endsCall(
        [](void* context) {
            const Procedure& call = *static_cast<const Procedure*>(context);
            call.door.procedure(call.door.cookie, call.data.empty() ? nullptr : call.data.data(),
                                call.data.size(), call.descriptors.data(), call.descriptors.size());
        },
        &procedure);
    if (unanswered != nullptr && reply({}, {}) != 0) Registry::instance().drop(connection);
    unanswered = nullptr;
}

void serveRequest(const Endpoint& connection, const ucred& client) {
    // A procedure runs on its request in place, and the thread receives no other request meanwhile.
    ReceivedMessage request;
    if (asSystemCall([&] {
            const int error = request.receive(connection.socket.get(), MSG_DONTWAIT);
            return error != 0 ? error : request.load(largeRequests);
        }) != 0) {
        if (errno != EAGAIN) Registry::instance().drop(connection);
        return;
    }
    Pool& pool = *connection.door->pool;
    if (--pool.freeThreads == 0) askForThread(pool);
    connection.busy = true;
    connection.used = true;
    invoke(connection, client, request);
    connection.busy = false;
    ++pool.freeThreads;
    if (connection.closing) Registry::instance().drop(connection);
}

// Every client thread keeps a connection, so the usual soft limit is soon reached.
bool raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = std::min(2 * limit.rlim_cur, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A client for whom there is no room stays in the listener's queue until there is.
void admitClient(const Endpoint& listener) {
    Registry& registry = Registry::instance();
    if (asSystemCall([&] { return registry.accept(listener); }) != 0 && errno != EAGAIN) {
        if (errno != EMFILE || !raiseDescriptorLimit())
            std::this_thread::sleep_for(PAUSE_WHEN_OUT_OF_DESCRIPTORS);
    }
    registry.reportAgain(listener);
}

// No user but root keeps more than half of the threads that a pool has busy, however many threads and
// processes it calls from: a request beyond its share waits in its connection, which counts as busy, until
// one of the user's calls ends or the pool has grown, and asks the pool for a thread. So no one user leaves
// the others without a thread (two users together still may). Root's calls, and the server's own, count
// against no share.
int shareOf(const Pool& pool) { return std::max(1, pool.threads / 2); }

class Turn {
public:
    explicit Turn(const Endpoint& connection)
        : pool(*connection.door->pool),
          user(connection.client->uid),
          counted(user != ROOT && connection.client->pid != getpid()) {
        if (!counted) return;
        {
            const std::scoped_lock lock(pool.sharesGuard);
            Pool::Share& share = pool.shares[user];
            taken = share.busy < shareOf(pool);
            if (taken) {
                ++share.busy;
                return;
            }
            share.waiting.push_back(connection.key);
            connection.busy = true;  // It holds a request, and must not be closed to make room.
        }
        askForThread(pool);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    ~Turn() {
        if (!counted || !taken) return;
        {
            // A child forked in mid-call has forgotten the shares of its parent.
            const std::scoped_lock lock(pool.sharesGuard);
            if (const auto share = pool.shares.find(user); share != pool.shares.end()) --share->second.busy;
        }
        reportWaiting(pool, user);
    }

    bool isTaken() const { return !counted || taken; }

    // The connection of that user, or else of any, whose request is the oldest that may be served now. A
    // newer request of the same user may take the turn first: the user waits for nobody but itself.
    static void reportWaiting(Pool& pool, std::optional<uid_t> first = std::nullopt) {
        for (std::optional key = oldestWaiting(pool, first); key; key = oldestWaiting(pool, first)) {
            if (const std::shared_ptr next = Registry::instance().find(*key)) {
                Registry::instance().reportAgain(*next);
                return;
            }
        }
    }

private:
    // Taken from its line; the registry is asked outside the lock, which comes after the registry's.
    static std::optional<Endpoint::Key> oldestWaiting(Pool& pool, std::optional<uid_t> first) {
        const std::scoped_lock lock(pool.sharesGuard);
        const auto take = [&](auto share) -> std::optional<Endpoint::Key> {
            Pool::Share& ofUser = share->second;
            if (ofUser.waiting.empty() || ofUser.busy >= shareOf(pool)) return std::nullopt;
            const Endpoint::Key key = ofUser.waiting.front();
            ofUser.waiting.pop_front();
            return key;
        };
        if (const auto own = first ? pool.shares.find(*first) : pool.shares.end(); own != pool.shares.end()) {
            if (const std::optional key = take(own)) return key;
        }
        std::erase_if(pool.shares, [](const auto& share) {
            return share.second.busy == 0 && share.second.waiting.empty();
        });
        for (auto share = pool.shares.begin(); share != pool.shares.end(); ++share) {
            if (const std::optional key = take(share)) return key;
        }
        return std::nullopt;
    }

    Pool& pool;
    const uid_t user;
    const bool counted;  // Against the user's share.
    bool taken = false;
};

void handle(const epoll_event& event) {
    const std::shared_ptr endpoint = Registry::instance().find(event.data.u64);
    if (!endpoint) return;
    if (!endpoint->client) {
        admitClient(*endpoint);
    } else if ((event.events & (EPOLLHUP | EPOLLERR)) != 0) {
        Registry::instance().drop(*endpoint);
    } else if (const Turn turn(*endpoint); turn.isTaken()) {
        serveRequest(*endpoint, *endpoint->client);
    }
}

// Until a procedure binds the thread elsewhere. 0 or errno.
int serve(Pool& pool) {
    const Pool* const binding = boundPool;
    int error = 0;
    ++pool.threads;
    ++pool.freeThreads;
    Turn::reportWaiting(pool);
    while (error == 0 && boundPool == binding) {
        epoll_event event{};
        if (epollWait(pool, event) == 1) {
            handle(event);
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    --pool.threads;
    if (--pool.freeThreads == 0 && error == 0) askForThread(pool);
    return error;
}

// Comes back only with an errno value.
int joinPool() {
    int error = 0;
    inPool = true;
    while (error == 0) {
        Pool* pool = boundPool != nullptr ? boundPool : Registry::instance().sharedPool();
        error = pool != nullptr ? serve(*pool) : errno;
    }
    inPool = false;
    return error;
}

int attach(int door, const char* path) {
    Pool* pool = Registry::instance().poolOf(door);
    if (pool == nullptr) return EBADF;
    if (pool->freeThreads == 0 && !askForThread(*pool)) return EAGAIN;
    return Registry::instance().attach(door, path);
}

int bindThread(int door) {
    Pool* pool = Registry::instance().poolOf(door);
    if (pool == nullptr) return EBADF;
    if (!pool->isPrivate) return EINVAL;
    boundPool = pool;
    return 0;
}

}  // namespace
}  // namespace qel::door

using namespace qel::door;

int door_create(DoorProcedure procedure, void* cookie, unsigned attributes) {
    int door = -1;
    asSystemCall([&] {
        if (procedure == nullptr || (attributes & ~DOOR_PRIVATE) != 0) return EINVAL;
        return Registry::instance().create(procedure, cookie, attributes == DOOR_PRIVATE, door);
    });
    return door;
}

int fattach(int door, const char* path) {
    return asSystemCall([&] { return attach(door, path); });
}

int door_revoke(int door) {
    return asSystemCall([&] { return Registry::instance().revoke(door); });
}

int door_return(const char* data, std::size_t size, const door_desc_t* descriptors,
                unsigned descriptorCount) {
    int error = EINVAL;
    if (unanswered != nullptr) {
        error = reply({data, size}, {descriptors, descriptorCount});
        if (error == 0) endCall();
    } else if (!inPool && size == 0 && descriptorCount == 0) {
        error = joinPool();
    }
    errno = error;
    return -1;
}

int door_cred(door_cred_t* credentials) {
    return asSystemCall([&] {
        if (unanswered == nullptr) return EINVAL;
        *credentials = unanswered->caller;
        return 0;
    });
}

int door_bind(int door) {
    return asSystemCall([&] { return bindThread(door); });
}

int door_unbind() {
    return asSystemCall([] { return std::exchange(boundPool, nullptr) != nullptr ? 0 : EBADF; });
}

DoorThreadHook door_server_create(DoorThreadHook hook) { return threadHook.exchange(hook); }

namespace qel::door {
namespace {

// Never inlined: the unwinder knows endsCall's frame by the address of this one, which lies right below.
[[gnu::noinline]] void runUntilEnded(CallEnd& end, void (*body)(void*), void* context) {
    end.frame = reinterpret_cast<_Unwind_Word>(__builtin_dwarf_cfa());
    body(context);
}

}  // namespace
}  // namespace qel::door

bool qel::endsCall(void (*body)(void*), void* context) {
    // It lies in memory, so the jump back finds it as it was left.
    CallEnd end{0, {}, callEnd};
    struct Restore {
        CallEnd& end;
        ~Restore() { callEnd = end.outer; }
    } const restore{end};
    callEnd = &end;
    // Below this frame, nothing is left in flight once a call has ended.
    const unsigned inFlight = std::uncaught_exceptions();
    if (sigsetjmp(end.resume, 0) != 0) {
        reinterpret_cast<ExceptionsOfThread*>(abi::__cxa_get_globals())->inFlight = inFlight;
        return true;
    }
    try {
        runUntilEnded(end, body, context);
    } catch (const CallEnded&) {
        return true;  // Passed on with std::rethrow_exception.
    }
    return false;
}

// The caller watches the server's process from now on, and the connection is idle again.
void qel::parkCall() {
    if (unanswered == nullptr) return;
    const Endpoint& connection = unanswered->connection;
    if (const int error = park(connection.socket.get()); error != 0 && !isLostPeer(error)) return;
    unanswered = nullptr;
    endCall();
}
