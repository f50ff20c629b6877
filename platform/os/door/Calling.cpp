// The client's side of a door.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <memory>

#include <platform/os/Door.h>
#include <platform/os/PerThread.h>
#include <platform/os/UniqueFd.h>

#include "Address.h"
#include "Message.h"
#include "Result.h"

// Linux has told the server of a socket this way since 6.5.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace qel::door {
namespace {

constexpr int CONNECTS_PER_CALL = 4;

// The server learns the effective IDs when a connection is made, and the real ones with its first request,
// so it is good only while they stay.
struct Identity {
    uid_t realUser = 0, user = 0, savedUser = 0;
    gid_t realGroup = 0, group = 0, savedGroup = 0;

    Identity() {
        getresuid(&realUser, &user, &savedUser);
        getresgid(&realGroup, &group, &savedGroup);
    }
    bool operator==(const Identity&) const = default;
};

// A socket is told from any other file by its inode.
ino_t inodeOf(int file) {
    struct stat status {};
    return fstat(file, &status) == 0 ? status.st_ino : 0;
}

struct Connection {
    Address address;
    Identity identity;
    UniqueFd socket;
    MemoryFile largeRequests;
    ino_t inode = inodeOf(socket.get());

    // Whether its descriptors are still its own. A process may close all its descriptors between calls
    // (closefrom), and the numbers then name files that it opens later: those are left alone.
    bool isOwn() {
        if (socket && inodeOf(socket.get()) == inode) return true;
        socket.release();
        largeRequests.forget();
        return false;
    }

    // Once the server closed it: whether it said why. The error of the close may be reported before the
    // packet that came first.
    bool wasRefused() {
        int error = ECONNRESET;
        for (int tries = 0; tries < 2 && error == ECONNRESET; ++tries)
            error = ReceivedMessage().receive(socket.get(), MSG_DONTWAIT);
        socket.reset();
        return error == ECONNREFUSED;
    }

    bool isDead() const {
        pollfd hangUp{socket.get(), 0, 0};
        return !socket || poll(&hangUp, 1, 0) > 0;
    }
};

// What one thread keeps open: a connection to each door that it has called.
class Connections {
public:
    Connections() { [[maybe_unused]] static const int once = pthread_atfork(nullptr, nullptr, closeInChild); }

    // Null if there is none.
    Connection* find(const Address& address) {
        const Identity now;
        for (Connection& connection : kept) {
            if (connection.address != address || !connection.isOwn()) continue;
            if (connection.identity != now) connection.socket.reset();
            if (connection.socket) return &connection;
        }
        return nullptr;
    }

    // Null, with errno set, if it fails; EBADF if nobody listens.
    Connection* open(const Address& address) {
        std::erase_if(
            kept, [&](Connection& old) { return !old.isOwn() || old.address == address || old.isDead(); });
        Connection connection{address, {}, UniqueFd(socket(AF_UNIX, SOCKET_TYPE, 0)), {}};
        if (!connection.socket) return nullptr;
        if (const int error = address.connect(connection.socket.get()); error != 0) {
            errno = error == ENOENT || error == ECONNREFUSED ? EBADF : error;
            return nullptr;
        }
        return &kept.emplace_back(std::move(connection));
    }

private:
    static void closeInChild() {
        if (Connections* inherited = PerThread<Connections>::find()) {
            for (Connection& connection : inherited->kept) connection.socket.reset();
        }
    }

    std::vector<Connection> kept;
};

// The descriptor records go behind the data, where their alignment allows.
int storeReply(ReceivedMessage& reply, door_arg_t& argument) {
    const std::size_t size = reply.size();
    const std::span records = reply.descriptors();
    const std::size_t need = size + (records.empty() ? 0 : alignof(door_desc_t) + records.size_bytes());
    if (need > argument.bufferSize) {
        void* mapping = mmap(nullptr, need, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return errno;
        argument.buffer = static_cast<char*>(mapping);
        argument.bufferSize = need;
    }

    // Straight from the packet or the memory file to where the caller reads it.
    if (const int error = reply.readInto(argument.buffer); error != 0) return error;
    void* behindData = argument.buffer + size;
    argument.data = argument.buffer;
    argument.dataSize = size;
    argument.descriptors = nullptr;
    argument.descriptorCount = records.size();
    if (records.empty()) return 0;

    std::size_t room = need - size;
    std::align(alignof(door_desc_t), records.size_bytes(), behindData, room);
    argument.descriptors = static_cast<door_desc_t*>(behindData);
    std::uninitialized_copy(records.begin(), records.end(), argument.descriptors);
    for (door_desc_t& handedOver : records) handedOver.descriptor = -1;
    return 0;
}

// A parked call ends only with its server, which holds nothing of it meanwhile, not even its connection.
// The process that the connection was made to is the server.
int awaitServersEnd(const Connection& connection) {
    int descriptor = -1;
    socklen_t size = sizeof descriptor;
    if (getsockopt(connection.socket.get(), SOL_SOCKET, SO_PEERPIDFD, &descriptor, &size) != 0) {
        ucred server{};
        size = sizeof server;
        if (getsockopt(connection.socket.get(), SOL_SOCKET, SO_PEERCRED, &server, &size) != 0) return errno;
        descriptor = static_cast<int>(syscall(SYS_pidfd_open, server.pid, 0));
    }
    const UniqueFd server(descriptor);
    if (!server) return errno;
    pollfd ended{server.get(), POLLIN, 0};
    while (poll(&ended, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    return EINTR;
}

int awaitReply(Connection& connection, door_arg_t* argument) {
    ReceivedMessage reply;
    if (const int error = reply.receive(connection.socket.get(), 0); error != 0) {
        if (error == EINPROGRESS) return awaitServersEnd(connection);
        const bool refused = error == ECONNREFUSED || (error == ECONNRESET && connection.wasRefused());
        connection.socket.reset();
        if (refused) return EAGAIN;
        return error == ECONNRESET ? EINTR : error;
    }
    return argument != nullptr ? storeReply(reply, *argument) : 0;
}

int sendRequest(Connection& connection, const door_arg_t* argument) {
    if (argument == nullptr) return sendMessage(connection.socket.get(), {}, {}, connection.largeRequests);
    return sendMessage(connection.socket.get(), {argument->data, argument->dataSize},
                       {argument->descriptors, argument->descriptorCount}, connection.largeRequests);
}

int call(const std::optional<Address>& address, door_arg_t* argument) {
    if (!address) return EBADF;

    Connections& connections = PerThread<Connections>::get();
    Connection* connection = connections.find(*address);
    int error = connection != nullptr ? sendRequest(*connection, argument) : ENOTCONN;
    // A server may close an idle connection, even a new one, to make room for another.
    for (int tries = 0; tries < CONNECTS_PER_CALL && isLostPeer(error); ++tries) {
        connection = connections.open(*address);
        if (connection == nullptr) return errno;
        error = sendRequest(*connection, argument);
        if (isLostPeer(error) && connection->wasRefused()) return EAGAIN;
    }
    if (error != 0) return isLostPeer(error) ? EBADF : error;
    return awaitReply(*connection, argument);
}

int describe(int door, door_info_t& info) {
    const std::optional address = Address::readFrom(door);
    if (!address) return EBADF;

    info = {};
    Connections& connections = PerThread<Connections>::get();
    Connection* connection = connections.find(*address);
    // A revoked door has lost its name, but its connections stay until their last replies are out.
    if (connection == nullptr || connection->isDead() ||
        faccessat(AT_FDCWD, address->path(), F_OK, AT_EACCESS) != 0)
        connection = connections.open(*address);
    if (connection == nullptr) return errno == EBADF ? 0 : errno;

    ucred server{};
    socklen_t size = sizeof server;
    if (getsockopt(connection->socket.get(), SOL_SOCKET, SO_PEERCRED, &server, &size) != 0) return errno;
    info.serverPid = server.pid;
    return 0;
}

}  // namespace
}  // namespace qel::door

using namespace qel::door;

int door_call(int door, door_arg_t* argument) {
    return asSystemCall([&] { return call(Address::readFrom(door), argument); });
}

qel::DoorAddress::DoorAddress(int door) {
    if (const std::optional address = Address::readFrom(door))
        std::string_view(address->path()).copy(path.data(), path.size() - 1);
}

int qel::callDoor(const DoorAddress& door, door_arg_t* argument) {
    return asSystemCall([&] { return call(Address::of(door.path.data()), argument); });
}

int door_info(int door, door_info_t* info) {
    return asSystemCall([&] { return describe(door, *info); });
}
