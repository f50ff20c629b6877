#include <sys/stat.h>

#include <cstdlib>

#include <libKEST/ShellQuote.h>
#include <libQOZ/Log.h>
#include <platform/os/Users.h>

#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Courier.h"
#include "propagation/transfer/Placement.h"
#include "propagation/transfer/WorkFiles.h"
#include "rpc/PeerClient.h"

namespace propagation {

// The copy belongs to the file's owner, who could swap it for a link to something of root's. So on both
// controllers it lies in a directory that only root can enter.
std::optional<FileStamp> Courier::pull() {
    PeerClient peer = connect();
    if (!(peer ? peerKnowsOwner(peer) : failedToConnect())) return std::nullopt;

    const WorkPath directory(commands.tmpDir(), transfer.src);
    const std::string copy = directory.path() + "/copy";
    const std::optional<off_t> size =
        directory.makePrivateDirectory() ? copyAsideOnPeer(directory.path(), copy) : std::nullopt;
    if (!size) {
        failed(" - unable to create transfer file");
        return std::nullopt;
    }

    const Activity::Copying shown(activity, transfer.src);
    return fetch(copy, *size) && restoreOwnership(peer, copy) ? moveIntoPlace(copy) : std::nullopt;
}

bool Courier::peerKnowsOwner(PeerClient& peer) const {
    const auto ownership = peer.fileOwnership(transfer.src);
    if (!ownership) return failed(" - unable to determine file ownership on remote SC");
    return ownership->status == 0 || failedOnPeer(ownership->status);
}

// Gives the file's size, by which the time for copying it is bounded.
std::optional<off_t> Courier::copyAsideOnPeer(const std::string& directory, const std::string& copy) {
    using qel::shellQuote;
    const std::string source = shellQuote(transfer.src);
    const Ran measured = commands.runOnPeer("test -f " + source + " && wc -c <" + source);
    if (measured.failed()) return std::nullopt;
    const off_t size = std::atoll(measured.output.c_str());

    // A link must be neither followed nor fetched: it would give its owner whatever it points to.
    leftover = directory;
    const Ran cp =
        commands.runOnPeer("mkdir -m 700 " + shellQuote(directory) + " && " + CP + " -P -- " + source + " " +
                               shellQuote(copy) + " && test ! -h " + shellQuote(copy),
                           size);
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
bool Courier::restoreOwnership(PeerClient& peer, const std::string& copy) const {
    // Of the copy, since the original may have been swapped meanwhile.
    const auto ownership = peer.fileOwnership(copy);
    if (!ownership) return failed(" - unable to determine file ownership on remote SC");
    const mode_t mode = examine(copy).status.st_mode & ALLPERMS;

    bool userRestored = false;
    if (const auto user = qel::findUser(ownership->uid)) {
        const Ran chown = commands.run(CHOWN, {user->name, copy}, {.uid = AS_ROOT});
        QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[3a] @@%s@@ (ecode = %d) &&&", transfer.list,
                chown.commandLine, chown.status);
        userRestored = !chown.failed();
    }
    if (!userRestored) failed(" - Unable to restore user ownership");

    bool groupRestored = false;
    if (const auto group = qel::groupName(ownership->gid)) {
        const Ran chgrp = commands.run(CHGRP, {*group, copy}, {.uid = AS_ROOT});
        QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[3b] @@%s@@ (ecode = %d) &&&", transfer.list,
                chgrp.commandLine, chgrp.status);
        groupRestored = !chgrp.failed();
    }
    if (!groupRestored) failed(" - Unable to restore group ownership of file");

    // Changing the owner has cleared the set-id bits, and a file that is still root's must not have them.
    ::chmod(copy.c_str(), userRestored && groupRestored ? mode : mode & ~(S_ISUID | S_ISGID));
    return true;
}

std::optional<FileStamp> Courier::moveIntoPlace(const std::string& copy) const {
    const FileStamp pulled = examine(copy).stamp();
    const LocalFile own = examine(transfer.dest);
    const bool writtenMeanwhile = own.kind == LocalFile::File && own.stamp().seconds >= pulled.seconds;
    if (writtenMeanwhile) return std::nullopt;

    const int error = placeFile(copy, transfer.dest);
    QEL_LOG(Severity::Debug, "&&& rcpItFromSpare(%d)[4] @@%s@@ (ecode = %d) &&&", transfer.list,
            "move to " + transfer.dest, error);
    return error == 0 || failed("") ? std::optional(pulled) : std::nullopt;
}

}  // namespace propagation
