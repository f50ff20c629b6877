#pragma once

#include <sys/types.h>

#include <platform/os/Door.h>

// Root and the daemon's user may have a command run as anybody; others only under ids of their own.
inline bool mayRegisterAs(const door_cred_t& caller, uid_t daemonUser, long uid, long gid) {
    if (caller.effectiveUid == 0 || caller.effectiveUid == daemonUser) return true;
    const auto user = static_cast<uid_t>(uid);
    const auto group = static_cast<gid_t>(gid);
    return (user == caller.effectiveUid || user == caller.realUid) &&
           (group == caller.effectiveGid || group == caller.realGid);
}
