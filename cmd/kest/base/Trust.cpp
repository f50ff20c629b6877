#include "base/Trust.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include <libQOZ/DoorService.h>
#include <platform/base/PathWalk.h>
#include <platform/os/UniqueFd.h>
#include <platform/os/Users.h>

#include "propagation/Backup.h"

namespace trust {
namespace {

constexpr uid_t ROOT = 0;

// Root's objects, and those of the daemon's own user (its directories of state), are nobody's plant.
bool isTheDaemonsOwn(const struct stat& object) {
    return object.st_uid == ROOT || object.st_uid == ::getuid();
}
constexpr long ASK = -1;  // Of setfsuid and setfsgid: change nothing, say what it is.

// By the directory's owner and mode, as the user `uid` with its account's groups would be judged there.
bool mayWriteDirectory(const struct stat& directory, uid_t uid, gid_t gid) {
    constexpr mode_t WRITE_AND_SEARCH = S_IWOTH | S_IXOTH;
    mode_t granted = directory.st_mode & S_IRWXO;
    if (directory.st_uid == uid) {
        granted = (directory.st_mode & S_IRWXU) >> 6;
    } else {
        std::vector<gid_t> groups{gid};
        if (const std::optional<qel::User> user = qel::findUser(uid)) {
            const std::vector<gid_t> more = qel::groupsOf(*user);
            groups.insert(groups.end(), more.begin(), more.end());
        }
        if (std::ranges::find(groups, directory.st_gid) != groups.end()) {
            granted = (directory.st_mode & S_IRWXG) >> 3;
        }
    }
    return (granted & WRITE_AND_SEARCH) == WRITE_AND_SEARCH;
}

// The caller's groups as its account gives them: the kernel tells only its user and group at the door.
std::vector<gid_t> groupsOf(const Caller& caller) {
    std::vector<gid_t> groups{caller.ids().effectiveGid};
    if (const std::optional<qel::User> user = qel::findUser(caller.ids().effectiveUid)) {
        const std::vector<gid_t> more = qel::groupsOf(*user);
        groups.insert(groups.end(), more.begin(), more.end());
    }
    return groups;
}

// Credentials belong to a thread under Linux, and the raw calls change only the calling one (the C
// library's would change every thread of the daemon). Setting the file-system user away from root also
// drops the capabilities that would override the file's rights. The thread ends with the judgement, so
// no door thread ever serves with a client's ids.
bool becomeForFiles(const Caller& caller, const std::vector<gid_t>& groups) {
    const uid_t uid = caller.ids().effectiveUid;
    const gid_t gid = caller.ids().effectiveGid;
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return false;
    ::syscall(SYS_setfsgid, gid);
    ::syscall(SYS_setfsuid, uid);
    return ::syscall(SYS_setfsgid, ASK) == gid && ::syscall(SYS_setfsuid, ASK) == uid;
}

// The verdict of `judge`, asked in a thread that has the caller's ids for files; false if there is none.
template <class Judge>
bool askedAsCaller(const Caller& caller, Judge judge) {
    const std::vector<gid_t> groups = groupsOf(caller);
    bool verdict = false;
    try {
        std::thread([&] { verdict = becomeForFiles(caller, groups) && judge(); }).join();
    } catch (const std::system_error&) {
        return false;
    }
    return verdict;
}

// Reaching the object already asked for the search right of every directory on the way; `access` is
// then asked of the object itself, with the ids the thread has.
bool grants(int object, int access) {
    return ::faccessat(object, "", access, AT_EACCESS | AT_EMPTY_PATH) == 0;
}

// The owner may give itself any right, whatever the mode says now.
bool ownsOrGrants(int object, const struct stat& found, int access) {
    return found.st_uid == static_cast<uid_t>(::syscall(SYS_setfsuid, ASK)) || grants(object, access);
}

// Walked from "/" with the caller's ids, so that its search rights count on the way and no link is followed;
// a link at the end travels as the link.
bool maySendHere(const std::string& path, bool mayBeMissing) {
    const qel::UniqueFd object = qel::openWalked(path, O_PATH);
    struct stat found {};
    if (!object) return mayBeMissing && errno == ENOENT;
    if (::fstat(object.get(), &found) != 0) return false;
    return S_ISLNK(found.st_mode) || (grants(object.get(), R_OK) && ownsOrGrants(object.get(), found, W_OK));
}

// A restore writes through a link, and a record is the bytes of the file it leads to, so that file is the
// one judged.
bool mayHere(const std::string& path, int access) {
    if (!path.starts_with('/')) return false;
    const qel::UniqueFd object(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return object && grants(object.get(), access);
}

bool mayWholly(const Caller& caller, const std::vector<std::string>& keyedFiles, int access) {
    if (caller.isRoot() || keyedFiles.empty()) return true;
    return askedAsCaller(caller, [&] {
        return std::ranges::all_of(keyedFiles,
                                   [&](const std::string& path) { return mayHere(path, access); });
    });
}

}  // namespace

Caller::Caller(const door_cred_t& ids, uid_t daemon) : kernelIds(ids), daemonUser(daemon) {}

std::optional<Caller> Caller::current() {
    door_cred_t ids{};
    if (DoorService::doorCred(ids) != 0) return std::nullopt;
    return Caller(ids);
}

bool Caller::isRoot() const { return kernelIds.effectiveUid == ROOT || kernelIds.effectiveUid == daemonUser; }

bool Caller::isUser(long uid) const {
    const auto user = static_cast<uid_t>(uid);
    return user == kernelIds.effectiveUid || user == kernelIds.realUid;
}

bool Caller::isGroup(long gid) const {
    const auto group = static_cast<gid_t>(gid);
    return group == kernelIds.effectiveGid || group == kernelIds.realGid;
}

bool mayRegisterAs(const Caller& caller, long uid, long gid) {
    return caller.isRoot() || (caller.isUser(uid) && caller.isGroup(gid));
}

bool mayChange(const Caller& caller, const qel::CmdSyncEntry& entry) {
    return caller.isRoot() || caller.isUser(entry.uid);
}

std::optional<std::string> pathToSend(const Caller& caller, const std::string& path, Missing missing) {
    if (caller.isRoot()) return qel::resolvedPath(path).value_or(path);
    std::optional<std::string> resolved;
    const bool may = askedAsCaller(caller, [&] {
        resolved = qel::resolvedPath(path);
        return resolved && maySendHere(*resolved, missing == Missing::Allowed);
    });
    return may ? resolved : std::nullopt;
}

bool mayReadKeyOf(const Caller& caller, const std::vector<std::string>& keyedFiles) {
    return mayWholly(caller, keyedFiles, R_OK);
}

bool mayWriteKeyOf(const Caller& caller, const std::vector<std::string>& keyedFiles) {
    return mayWholly(caller, keyedFiles, W_OK);
}

CheckpointOwner checkpointOwnerOf(const door_cred_t& caller) {
    return {caller.effectiveUid, caller.realUid, caller.effectiveGid};
}

bool mayUseCheckpoint(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner) {
    return Caller(caller).isRoot() || maySucceedCheckpointClient(caller, owner);
}

bool maySucceedCheckpointClient(const door_cred_t& caller, const std::optional<CheckpointOwner>& owner) {
    const CheckpointOwner ids = checkpointOwnerOf(caller);
    if (!owner) return Caller(caller).isRoot();
    return ids.effectiveUid == owner->effectiveUid && ids.realUid == owner->realUid;
}

bool isOwnCheckpointFile(const struct stat& object, const std::optional<CheckpointOwner>& owner) {
    return S_ISREG(object.st_mode) && object.st_nlink == 1 &&
           object.st_uid == owner.value_or(CheckpointOwner{}).effectiveUid;
}

bool wasPlantedByAnother(const struct stat& there, const struct stat& arriving) {
    const bool sameKind = (there.st_mode & S_IFMT) == (arriving.st_mode & S_IFMT);
    return !isTheDaemonsOwn(there) && (there.st_uid != arriving.st_uid || !sameKind);
}

bool mayHaveBeenPlantedOnTheWay(const struct stat& there, const struct stat& arriving) {
    return !isTheDaemonsOwn(there) && there.st_uid != arriving.st_uid;
}

bool wasPlantedOnTheWay(const struct stat& there, uid_t mainsOwner) {
    return !isTheDaemonsOwn(there) && there.st_uid != mainsOwner;
}

bool mayBeMovedFromTheWay(const struct stat& there) { return !isTheDaemonsOwn(there); }

bool mayReplace(const struct stat& directory, const struct stat& there, const struct stat& arriving) {
    const uid_t owner = arriving.st_uid;
    if (owner == ROOT || there.st_uid == owner) return true;
    const bool sticky = (directory.st_mode & S_ISVTX) != 0;
    return mayWriteDirectory(directory, owner, arriving.st_gid) && (!sticky || directory.st_uid == owner);
}

bool isTheDaemonsAlone(const struct stat& file) {
    constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;
    return S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == ::geteuid() &&
           (file.st_mode & WRITABLE_BY_OTHERS) == 0;
}

bool isRootOfPeer(const SVCXPRT& transport, const char* peerAddress) {
    // A datagram says what its sender wrote in it.
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(transport.xp_fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;

    const netbuf& caller = transport.xp_rtaddr;
    return caller.buf != nullptr &&
           isRootOfPeer(*static_cast<const sockaddr*>(caller.buf), caller.len, peerAddress);
}

bool isRootOfPeer(const sockaddr& caller, socklen_t size, const char* peerAddress) {
    // The I2 network is IPv4, so a caller on any other transport is somebody else.
    sockaddr_in address{};
    in_addr peer{};
    if (size < sizeof address) return false;
    std::memcpy(&address, &caller, sizeof address);
    return address.sin_family == AF_INET && ntohs(address.sin_port) < IPPORT_RESERVED &&
           inet_pton(AF_INET, peerAddress, &peer) == 1 && address.sin_addr.s_addr == peer.s_addr;
}

bool isArchiveThePeerPlaced(const std::string& path, const struct stat& file) {
    const std::string directory = std::string(propagation::BACKUP_DIR) + "/";
    if (!path.starts_with(directory)) return false;
    const std::string name = path.substr(directory.size());
    const bool directlyInside = !name.empty() && name.find('/') == std::string::npos;
    const bool namedLikeAnArchive = ::fnmatch(propagation::BACKUP_ARCHIVE_FILENAME, name.c_str(), 0) == 0;

    return directlyInside && namedLikeAnArchive && file.st_uid == ROOT && isTheDaemonsAlone(file);
}

}  // namespace trust
