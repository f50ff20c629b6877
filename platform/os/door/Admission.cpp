/*
 * Keeps running totals of connections by process, by user, for all users but root and overall, and
 * admits a client only while each bound that applies to it has room. The overall bound is fixed at
 * construction from the descriptor limit. A client that was admitted has to be released with the
 * same credentials, or the totals drift.
 */
#include "Admission.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace qel::door {
namespace {

constexpr uid_t ROOT = 0;

// The bound on all connections that the process's descriptor limit leaves room for.
unsigned connectionsAffordable() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t wanted = rlim_t{MAX_CONNECTIONS} * DESCRIPTORS_PER_CONNECTION;
    // For 2048 connections 8192 descriptors are wanted. With a hard limit of 4096 the soft one
    // rises to that, which affords 1024 connections. The limit is read again because raising it
    // may fail.
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<unsigned>(
        std::min<rlim_t>(MAX_CONNECTIONS, limit.rlim_cur / DESCRIPTORS_PER_CONNECTION));
}

unsigned countOf(const auto& counts, const auto& key) {
    const auto found = counts.find(key);
    return found != counts.end() ? found->second : 0;
}

void decrement(auto& counts, const auto& key) {
    const auto found = counts.find(key);
    // Entries that reach zero are erased, so the maps do not grow with processes that have gone.
    if (found != counts.end() && --found->second == 0) counts.erase(found);
}

}  // namespace

Admission::Admission() : connectionLimit(connectionsAffordable()) {}

// A child has its own pid, and its parent's connections are none of its own.
bool Admission::isOwn(const ucred& client) const { return client.pid == getpid(); }

// A leaving connection frees a place only under the bounds that it counts towards. A process that
// holds 64 gains nothing when another process's connection goes, but if one of its own does, 63 is
// below the bound. The server's own connections were never counted, so their leaving frees
// nothing.
bool Admission::hasRoom(const ucred& client, const ucred* leaving) const {
    if (isOwn(client)) return true;
    const bool leaves = leaving != nullptr && !isOwn(*leaving);
    const auto less = [leaves](bool alike) { return leaves && alike ? 1U : 0U; };
    const bool isUser = client.uid != ROOT;
    const bool userLeaves = leaves && leaving->uid != ROOT;
    return all - less(true) < connectionLimit &&
           countOf(byProcess, client.pid) - less(leaves && leaving->pid == client.pid) <
               MAX_CONNECTIONS_PER_PROCESS &&
           (!isUser || (ofUsers - less(userLeaves) < MAX_CONNECTIONS_OF_USERS &&
                        countOf(byUser, client.uid) - less(userLeaves && leaving->uid == client.uid) <
                            MAX_CONNECTIONS_PER_USER));
}

bool Admission::hasRoomInPlaceOf(const ucred& client, const ucred& leaving) const {
    return hasRoom(client, &leaving);
}

bool Admission::admit(const ucred& client) {
    if (isOwn(client)) return true;
    if (!hasRoom(client, nullptr)) return false;
    ++all;
    ++byProcess[client.pid];
    if (client.uid != ROOT) {
        ++ofUsers;
        ++byUser[client.uid];
    }
    return true;
}

void Admission::release(const ucred& client) {
    if (isOwn(client)) return;
    --all;
    decrement(byProcess, client.pid);
    if (client.uid != ROOT) {
        --ofUsers;
        decrement(byUser, client.uid);
    }
}

void Admission::clear() {
    byProcess.clear();
    byUser.clear();
    ofUsers = 0;
    all = 0;
}

}  // namespace qel::door
