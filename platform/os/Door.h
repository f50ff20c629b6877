#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <array>
#include <cstddef>

// Doors: synchronous calls between the processes of one machine. A server makes a door and attaches it
// to a file; whoever can open that file calls the door through the open descriptor, and a thread of the
// server's pool runs the door's procedure.
//
// Any thread may call anything here. Results are 0, or -1 with errno set. Nothing raises SIGPIPE, every
// descriptor made or received is close-on-exec, and a forked child neither serves its parent's doors nor
// shares its connections.

inline constexpr unsigned DOOR_PRIVATE = 0x2;         // Of a door: served only by threads bound to it.
inline constexpr unsigned DOOR_DESCRIPTOR = 0x10000;  // Of a descriptor: the sender keeps its own open.

struct door_desc_t {
    unsigned attributes = DOOR_DESCRIPTOR;
    int descriptor = -1;
    char unused[24] = {};
};

// Who is calling, as the kernel tells it.
struct door_cred_t {
    uid_t effectiveUid;
    gid_t effectiveGid;
    uid_t realUid;
    gid_t realGid;
    pid_t pid;
};

struct door_info_t {
    pid_t serverPid = -1;    // Negative when nobody serves the door any more.
    void* cookie = nullptr;  // Told only to the thread-creation hook.
};

// Before a call the request, and room for the reply; after it the reply, which lies in `buffer`. For a
// reply that does not fit, `buffer` and `bufferSize` are replaced by a new mapping that the caller has
// to munmap. The reply's descriptors belong to the caller.
struct door_arg_t {
    char* data = nullptr;
    std::size_t dataSize = 0;
    door_desc_t* descriptors = nullptr;
    unsigned descriptorCount = 0;
    char* buffer = nullptr;
    std::size_t bufferSize = 0;
};

// `data` is null for an empty request. The descriptors are closed when the procedure ends, except those
// that it takes over by putting -1 in their record. Returning from it sends an empty reply.
using DoorProcedure = void (*)(void* cookie, char* data, unsigned size, door_desc_t* descriptors,
                               unsigned descriptorCount);

// Asked for one more thread whenever a pool has no free one; the new thread joins by calling
// door_return with nothing. It may decline, or throw. `privateDoor` is null for the pool that all other
// doors of the process share.
using DoorThreadHook = void (*)(door_info_t* privateDoor);

// Calls the door and waits for its reply; neither a signal nor cancellation ends the wait. A null
// `argument` sends nothing and discards the reply; a failure leaves it unchanged. EBADF: not a door, or
// nobody serves it any more, and nothing was delivered. EINTR: the server died during the call. EAGAIN:
// the server has no room for another connection of this caller just now, and nothing was delivered. E2BIG:
// more than qel::DOOR_MAX_BYTES or qel::DOOR_MAX_DESCRIPTORS.
int door_call(int door, door_arg_t* argument);

// EBADF: not a door.
int door_info(int door, door_info_t* info);

// The new door's descriptor, or -1. It takes calls once it is attached.
int door_create(DoorProcedure procedure, void* cookie, unsigned attributes);

// Makes the existing file `path` lead to the door; a door has one such file. The door's socket is put
// beside it, so the directory has to be writable, and its permissions guard both.
int fattach(int door, const char* path);

// Makes `path` an empty file again; descriptors opened on it no longer lead to the door. A DoorAddress kept
// of it still does, unless the process that detaches it is the door's own (DoorAddress).
int fdetach(const char* path);

// Closes the descriptor and ends the door. Calls that are being served still get their replies.
int door_revoke(int door);

// In a door's procedure: sends the reply, then ends the call as qel::endsCall tells. In any other thread,
// given nothing: joins the pool for good. It comes back only if it fails.
int door_return(const char* data, std::size_t size, const door_desc_t* descriptors, unsigned descriptorCount);

// Of the call that this thread is serving. EINVAL: it is serving none.
int door_cred(door_cred_t* credentials);

// Chooses the pool that the calling thread serves: that of a DOOR_PRIVATE door, or the shared one again.
int door_bind(int door);
int door_unbind();

// Installs the process's hook and gives the previous one. The first hook starts detached threads.
DoorThreadHook door_server_create(DoorThreadHook hook);

namespace qel {

// Of one request or reply.
inline constexpr std::size_t DOOR_MAX_BYTES = std::size_t{16} << 20;
inline constexpr unsigned DOOR_MAX_DESCRIPTORS = 64;

// Runs `body(context)` and tells whether door_return or parkCall ended the call in it. They end a call by
// unwinding the procedure's frames up to the innermost endsCall of the thread, which then returns true;
// the pool has one around every procedure, and whoever calls procedures of its own may put one nearer, so
// that a call unwinds no frames but theirs. The unwinding runs every destructor on its way, and only
// `catch (...)` sees it, as an exception of a type that nobody names: a handler may pass it on with
// `throw;` or hold it with std::current_exception and pass it on with std::rethrow_exception. One that
// keeps it from passing ends the process.
bool endsCall(void (*body)(void* context), void* context);

// Where a door's server is found. door_call reads it from the door's file at every call, as a descriptor
// may be closed and its number given to another file meanwhile; whoever alone opens and closes a door's
// descriptor may read it once, when it opens it, and call the door with it while that stays open. A
// door's file changes in place only when it is detached, which empties it, and a process that detaches
// its own door cuts the door's connections as well, so that no address of it that anyone kept leads there
// any more.
class DoorAddress {
public:
    // Of no door.
    DoorAddress() = default;

    // Of the door that `door` is a descriptor of, if it is one.
    explicit DoorAddress(int door);

private:
    friend int callDoor(const DoorAddress& door, door_arg_t* argument);

    std::array<char, sizeof(sockaddr_un::sun_path)> path{};
};

// As door_call on the descriptor that `door` was read from.
int callDoor(const DoorAddress& door, door_arg_t* argument);

// In a door's procedure: leaves the call unanswered and ends it, as door_return does. The caller goes on
// waiting until the server's process ends, and holds nothing of the server meanwhile: neither a thread
// nor its connection, which serves as an idle one. Outside a procedure it does nothing.
void parkCall();

}  // namespace qel
