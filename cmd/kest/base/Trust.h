#pragma once

#include <sys/stat.h>

#include <optional>

#include <platform/os/Door.h>

// Who may do what with what a caller names. Every judgement takes the caller's ids as the kernel gave them
// to the door, never ids that the caller sent.

// ---- Checkpoints --------------------------------------------------------------------------------------

// The ids of the process that registered a checkpoint client. Its descriptor, its sessions and their data
// files stay bound to them; the group is that of the files made for it.
struct CheckpointOwner {
    uid_t effectiveUid = 0;
    uid_t realUid = 0;
    gid_t effectiveGid = 0;

    bool operator==(const CheckpointOwner&) const = default;
};

CheckpointOwner checkpointOwnerOf(const door_cred_t& caller);

// Root, or a caller with the owner's ids. A client whose owner is not known is root's alone.
bool mayUseCheckpoint(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner);

// Whether a caller that registers under an earlier client's name may be its successor, and take over its
// descriptor and sessions: only with the same ids. Root has to be that only of a client whose owner is not
// known; of any other it would take files that its owner could no longer write.
bool maySucceedCheckpointClient(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner);

// Whether the object at a data file's name may be handed to the owner as its file: a regular file of the
// owner's with no other name, which no other user could have planted or linked there.
bool isOwnCheckpointFile(const struct stat& object, const std::optional<CheckpointOwner>& owner);
