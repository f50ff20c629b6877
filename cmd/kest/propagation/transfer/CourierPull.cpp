#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <libKEST/ShellQuote.h>
#include <libQOZ/Log.h>
#include <platform/os/Users.h>

#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Courier.h"
#include "propagation/transfer/Placement.h"
#include "propagation/transfer/Removal.h"
#include "propagation/transfer/WorkFiles.h"
#include "rpc/PeerClient.h"

namespace propagation {
namespace {

// In a sticky directory anybody can take a name that is still free on the peer. That must not cost another
// user the file of that name here.
bool mayReplace(uid_t user, const std::string& path) {
    struct stat file {};
    struct stat directory {};
    if (user == AS_ROOT || ::lstat(path.c_str(), &file) != 0) return true;
    if (::stat(std::filesystem::path(path).parent_path().c_str(), &directory) != 0) return false;
    return (directory.st_mode & S_ISVTX) == 0 || user == file.st_uid || user == directory.st_uid;
}

}  // namespace

// A link must be neither followed nor fetched, at the end of the path or on the way: it would give its
// owner whatever it points to.
std::string measureOnPeerScript(const std::string& src) {
    const std::string name = qel::shellQuote("./" + std::filesystem::path(src).filename().string());
    return walkOnPeer(src, NoFile::Failure) + "{ test -f " + name + " && test ! -h " + name + " || exit " +
           std::to_string(NO_FILE_ON_PEER) + "; } && wc -c <" + name;
}

std::string copyOnPeerScript(const std::string& src, const std::string& copy) {
    const std::string name = qel::shellQuote("./" + std::filesystem::path(src).filename().string());
    return walkOnPeer(src, NoFile::Failure) + CP + " -P -- " + name + " " + qel::shellQuote(copy) +
           " && test ! -h " + qel::shellQuote(copy);
}

// The copy belongs to the file's owner, who could swap it for a link to something of root's. So on both
// controllers it lies in a directory that only root can enter.
std::optional<FileStamp> Courier::pull() {
    PeerClient peer = connect();
    if (!peer) failedToConnect();
    if (!peer || !askOwnership(peer, transfer.src)) return std::nullopt;

    const WorkPath directory(commands.tmpDir(), transfer.src);
    const std::string copy = directory.path() + "/copy";
    const std::optional<off_t> size =
        directory.makePrivateDirectory() ? copyAsideOnPeer(directory.path(), copy) : std::nullopt;
    if (noneOnPeer) {
        QEL_LOG(Severity::Debug, "\"%s\" is no regular file on the remote SC: nothing is retrieved",
                transfer.src);
        return std::nullopt;
    }
    if (!size) {
        failed(" - unable to create transfer file");
        return std::nullopt;
    }

    const Activity::Copying shown(activity, transfer.src);
    if (!fetch(copy, *size)) return std::nullopt;

    // Asked again, of the copy, since the original may have been swapped meanwhile.
    const auto ownership = askOwnership(peer, copy);
    if (!ownership) return std::nullopt;
    restoreOwnership(copy, *ownership);
    return moveIntoPlace(copy, ownership->uid);
}

std::optional<fo_file_ownership_result> Courier::askOwnership(PeerClient& peer,
                                                              const std::string& path) const {
    const auto ownership = peer.fileOwnership(path);
    if (ownership && ownership->status == 0) return ownership;
    if (ownership) {
        failedOnPeer(ownership->status);
    } else {
        failed(" - unable to determine file ownership on remote SC");
    }
    return std::nullopt;
}

// Gives the file's size, by which the time for copying it is bounded.
std::optional<off_t> Courier::copyAsideOnPeer(const std::string& directory, const std::string& copy) {
    using qel::shellQuote;
    const Ran measured = commands.runOnPeer(measureOnPeerScript(transfer.src));
    noneOnPeer = measured.status == NO_FILE_ON_PEER;
    if (measured.failed()) return std::nullopt;
    const off_t size = std::atoll(measured.output.c_str());

    leftover = directory;
    const Ran cp = commands.runOnPeer(
        "mkdir -m 700 " + shellQuote(directory) + " && " + copyOnPeerScript(transfer.src, copy), size);
    QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[1] @@%s@@ (ecode = %d) &&&", transfer.list,
            cp.commandLine, cp.status);
    return cp.failed() ? std::nullopt : std::optional(size);
}

bool Courier::fetch(const std::string& copy, off_t size) {
    const Ran rcp = commands.copyFromPeer(copy, size);
    QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[2] @@%s@@ (ecode = %d) &&&", transfer.list,
            rcp.commandLine, rcp.status);
    return !rcp.failed() || failed(" - unable to retrieve transfer file");
}

// An owner or a group that is unknown here is reported, and does not end the pull.
void Courier::restoreOwnership(const std::string& copy, const fo_file_ownership_result& ownership) const {
    const mode_t mode = examine(copy).status.st_mode & ALLPERMS;

    bool userRestored = false;
    if (const auto user = qel::findUser(ownership.uid)) {
        const Ran chown = commands.run(CHOWN, {user->name, copy}, {.uid = AS_ROOT});
        QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[3a] @@%s@@ (ecode = %d) &&&", transfer.list,
                chown.commandLine, chown.status);
        userRestored = !chown.failed();
    }
    if (!userRestored) failed(" - Unable to restore user ownership");

    bool groupRestored = false;
    if (const auto group = qel::groupName(ownership.gid)) {
        const Ran chgrp = commands.run(CHGRP, {*group, copy}, {.uid = AS_ROOT});
        QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[3b] @@%s@@ (ecode = %d) &&&", transfer.list,
                chgrp.commandLine, chgrp.status);
        groupRestored = !chgrp.failed();
    }
    if (!groupRestored) failed(" - Unable to restore group ownership of file");

    // Changing the owner has cleared the set-id bits, and a file that is still root's must not have them.
    ::chmod(copy.c_str(), userRestored && groupRestored ? mode : mode & ~(S_ISUID | S_ISGID));
}

std::optional<FileStamp> Courier::moveIntoPlace(const std::string& copy, uid_t owner) const {
    const FileStamp pulled = examine(copy).stamp();
    const LocalFile own = examine(transfer.dest);
    const bool writtenMeanwhile = own.kind == LocalFile::File && own.stamp().seconds >= pulled.seconds;
    if (writtenMeanwhile) return std::nullopt;

    const int error = mayReplace(owner, transfer.dest) ? placeFile(copy, transfer.dest) : EPERM;
    QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[4] @@%s@@ (ecode = %d) &&&", transfer.list,
            "move to " + transfer.dest, error);
    if (error == 0) return pulled;
    failed("");
    return std::nullopt;
}

}  // namespace propagation
