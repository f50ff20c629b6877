#pragma once

#include <sys/socket.h>

#include <unordered_map>

namespace qel::door {

// What the clients of a process's doors may hold, so that however many connect, the server keeps the
// descriptors that its own work needs. A connection costs the server one descriptor; beyond a share, one
// of its idle connections is closed to make room, and while none is idle the client is refused, and may
// try again later.
inline constexpr unsigned MAX_CONNECTIONS_PER_PROCESS = 64;
inline constexpr unsigned MAX_CONNECTIONS_PER_USER = 256;   // Root's processes share none of this.
inline constexpr unsigned MAX_CONNECTIONS_OF_USERS = 1024;  // All but root's, so root always gets in.
inline constexpr unsigned MAX_CONNECTIONS = 2048;           // All clients together.

// The doors may use this part of the process's descriptors, and no more.
inline constexpr unsigned DESCRIPTORS_PER_CONNECTION = 4;

// Counts the connections of every client. Not safe to share between threads without a lock.
class Admission {
public:
    // Raises the process's soft limit on descriptors as far as the bounds need, if it can.
    Admission();

    // Counts the client in if there is room for it. The server's own process always gets in.
    bool admit(const ucred& client);

    // Whether there would be room for the client once one that was admitted has gone.
    bool hasRoomInPlaceOf(const ucred& client, const ucred& leaving) const;

    // Of one that was admitted.
    void release(const ucred& client);

    void clear();

private:
    bool isOwn(const ucred& client) const;
    bool hasRoom(const ucred& client, const ucred* leaving) const;

    unsigned connectionLimit;
    std::unordered_map<pid_t, unsigned> byProcess;
    std::unordered_map<uid_t, unsigned> byUser;
    unsigned ofUsers = 0;
    unsigned all = 0;
};

}  // namespace qel::door
