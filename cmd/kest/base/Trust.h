#pragma once

#include <rpc/rpc.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <libKEST/kestUtils.h>
#include <libQELMsg/Messages.h>
#include <platform/os/Door.h>

// Who may do what at the door.
//
// A client is known only by the ids that the kernel gave for its call. Root, and the daemon's own user, may
// do anything. Everybody else is judged on the object that the request names, at the moment of the
// request: a command by the user it runs as, a file by what the kernel lets that client do with it. Each
// judgement is a verdict and nothing else; the refusal and its log belong to the service. Any thread may
// ask.

namespace trust {

// The client whose request this thread serves.
class Caller {
public:
    explicit Caller(const door_cred_t& kernelIds, uid_t daemonUser = ::getuid());

    // Nothing, after logging why, when the kernel would not say who is calling.
    static std::optional<Caller> current();

    bool isRoot() const;

    // One of the caller's own user ids (effective or real), or one of its group ids.
    bool isUser(long uid) const;
    bool isGroup(long gid) const;

    const door_cred_t& ids() const { return kernelIds; }

private:
    door_cred_t kernelIds;
    uid_t daemonUser;
};

// What `judged` gives for the caller being served; DOOR_CRED_FAILED (logged) if the kernel would not say
// who that is.
template <class Judged>
int withCaller(Judged judged) {
    const std::optional<Caller> caller = Caller::current();
    return caller ? judged(*caller) : DOOR_CRED_FAILED;
}

// ---- Commands that the peer runs again when it takes over ----

// Root may have a command run as anybody; others only under ids of their own.
bool mayRegisterAs(const Caller& caller, long uid, long gid);

// An entry belongs to the user it runs as: that is all that the list file and the peer know of it, and
// nobody else can have registered it under that user but root.
bool mayChange(const Caller& caller, const qel::CmdSyncEntry& entry);

// ---- Files that the daemon reads or writes for a caller ----
//
// A path names one object. It is resolved once, with the caller's ids, and from then on only that object's
// plain path (PathWalk.h) is used, on both controllers, walked from "/" without following any link. The
// judgement is asked of the kernel, with the caller's file-system ids and the groups of its account, so
// that the search right of every directory on the way, the mode and any ACL count as they would for the
// caller itself. A link is judged as the link, and travels as one.

// Push and schedule: the daemon reads the file, as its owner, and replaces the peer's file of that name
// with it, so the caller has to be one who could read it and change it: its owner, or one who may write
// it. Of a directory, whose every file below is sent, the same is asked of the directory. The path to send
// is the one that the caller's `path` resolves to; nothing if the caller may not send it. A scheduled path
// may name nothing yet: what comes to be there is judged when it is sent, as the file's owner.
enum class Missing { Refused, Allowed };
std::optional<std::string> pathToSend(const Caller& caller, const std::string& path, Missing missing);

// An HA-SRAM key that the data-synchronisation lists tie to files holds their bytes, and is restored into
// those files on the next takeover: whoever reads the key reads them, and whoever writes or erases it
// writes them.
bool mayReadKeyOf(const Caller& caller, const std::vector<std::string>& keyedFiles);
bool mayWriteKeyOf(const Caller& caller, const std::vector<std::string>& keyedFiles);

// ---- Checkpoints ----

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

// ---- What arrives on the spare ----

// Whether the object `there`, found where a propagated file `arriving` is to be placed, is what another
// user put in its way: a user's object that is not of the file's owner, or not of its kind. Root's and the
// daemon's own objects are left as they are.
bool wasPlantedByAnother(const struct stat& there, const struct stat& arriving);

// A directory on the way to that file, or a link in its place, the spare cannot judge alone: the owners of
// the main's directories do not travel, and another user may own one of them rightly. So the main is
// asked, but only where a plant could do harm: of a user's object that is not the file's owner's, who
// can change his own file anyway. Root's and the daemon's own objects stand.
bool mayHaveBeenPlantedOnTheWay(const struct stat& there, const struct stat& arriving);

// Whether such an object was planted: the main's object of that name has another owner.
bool wasPlantedOnTheWay(const struct stat& there, uid_t mainsOwner);

// Where the main has a directory, the spare has something else: a user's object is moved aside, root's and
// the daemon's own stand, and the file does not arrive.
bool mayBeMovedFromTheWay(const struct stat& there);

// Whether the file `arriving` may take the place of the object `there` in `directory`: only if the file's
// owner could have replaced it there itself, by the directory's owner and mode (in a sticky directory, only
// an object of its own). Root's files replace anything.
bool mayReplace(const struct stat& directory, const struct stat& there, const struct stat& arriving);

// ---- The daemon's own files ----

// Whether a file that the daemon finds where it keeps its own is one that it made and that nobody else can
// have changed: a regular file of the daemon's effective user, with no other name, that no other user may
// write.
bool isTheDaemonsAlone(const struct stat& file);

// ---- The peer ----

// Whom the peer program trusts, and with what. Only root of the other controller is trusted, the same
// trust as the remote shell's: over TCP the kernel vouches for the caller's address and port, and on the
// peer only root can bind a privileged port. Every other process there, and every other host, is
// nobody.

// A call that arrived over a stream from a privileged port of the peer's I2 address.
bool isRootOfPeer(const SVCXPRT& transport, const char* peerAddress);

// The same of a connection, by the caller's address as the kernel gave it when it was accepted.
bool isRootOfPeer(const sockaddr& caller, socklen_t size, const char* peerAddress);

// Procedure 9 restores the archive as root and then removes it. Only a file that the peer's backup can
// have placed qualifies: a regular file, named like a backup archive, directly in the backup directory,
// of root's and writable by root alone, with no other name. In a directory where every user creates
// files, that is what no user can have made or can still change.
bool isArchiveThePeerPlaced(const std::string& path, const struct stat& file);

}  // namespace trust
