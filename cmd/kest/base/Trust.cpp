#include "base/Trust.h"

namespace {

constexpr uid_t ROOT = 0;

}  // namespace

// ---- Checkpoints --------------------------------------------------------------------------------------

CheckpointOwner checkpointOwnerOf(const door_cred_t& caller) {
    return {caller.effectiveUid, caller.realUid, caller.effectiveGid};
}

bool mayUseCheckpoint(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner) {
    return caller.effectiveUid == ROOT || maySucceedCheckpointClient(caller, owner);
}

bool maySucceedCheckpointClient(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner) {
    const CheckpointOwner ids = checkpointOwnerOf(caller);
    if (!owner) return ids.effectiveUid == ROOT;
    return ids.effectiveUid == owner->effectiveUid && ids.realUid == owner->realUid;
}

bool isOwnCheckpointFile(const struct stat& object, const std::optional<CheckpointOwner>& owner) {
    return S_ISREG(object.st_mode) && object.st_nlink == 1 &&
           object.st_uid == owner.value_or(CheckpointOwner{}).effectiveUid;
}
