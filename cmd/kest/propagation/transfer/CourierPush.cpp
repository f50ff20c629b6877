/*
 * Sends one file to the peer: packs it into an archive, copies that across, and has the peer
 * unpack it over RPC. The stamp taken at packing is returned only once the peer has answered 0. On
 * the way push() sets the flags and the leftover path that the caller reads afterwards.
 */
#include <libQOZ/Log.h>

#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Archive.h"
#include "propagation/transfer/Courier.h"
#include "rpc/PeerClient.h"

namespace propagation {

std::optional<FileStamp> Courier::push(const LockPatience& patience) {
    if (const int error = examine(transfer.src).error) {
        if (error == ENOENT) return std::nullopt;
        QEL_LOG(Severity::Notice, STAT_FAILED, transfer.src, error);
        failedWithCode(STAT_FAILED);
        return std::nullopt;
    }

    OutgoingArchive archive(commands, transfer.src, transfer.dest);
    const std::optional<FileStamp> stamp = archive.pack(transfer.list, patience);
    // Read before the stamp is tested: a locked file yields no stamp either, and would otherwise
    // be logged as a failure.
    lockedOut = archive.lockedOut();
    if (lockedOut) {
        QEL_LOG(Severity::Debug, "\"%s\" is locked by another: it is sent later", transfer.src);
        return std::nullopt;
    }
    if (!stamp) {
        // The file may have gone since the first look, and that stays as silent as if it had been
        // missing from the start.
        if (examine(transfer.src).error != ENOENT) failed(" - unable to create transfer file");
        return std::nullopt;
    }

    const Activity::Copying shown(activity, transfer.src);
    if (!copyArchive(archive.path(), stamp->size)) return std::nullopt;
    // What has travelled is whole, and the spare takes it; the file is then sent once more.
    writtenAgain = !archive.stillAsPacked();
    if (writtenAgain)
        QEL_LOG(Severity::Debug, "\"%s\" was written again as it was read: it is sent again", transfer.src);
    return haveUnpacked(archive.workName()) ? stamp : std::nullopt;
}

bool Courier::copyArchive(const std::string& archive, off_t size) {
    // Set before the copy starts, because a copy that fails halfway can still leave something on
    // the peer.
    leftover = archive;
    const Ran rcp = commands.copyToPeer(archive, size);
    QEL_LOG(Severity::Info, "&&& rcpIt(%d)[2] @@%s@@ (ecode = %d) &&&", transfer.list, rcp.commandLine,
            rcp.status);
    return !rcp.failed() || failed(quoteCaptured(rcp.output, rcp.errors));
}

bool Courier::haveUnpacked(const std::string& work) {
    PeerClient peer = connect();
    if (!peer) return failedToConnect();
    const std::optional<int> answer = peer.finishrcpIt(work, transfer.src, transfer.dest);
    if (!answer) return failed(" - unable to reach the remote SC");

    // Any answer, even an error code, ends the concern for the archive; with no answer the path
    // stays in leftOnPeer().
    leftover.clear();
    return *answer == 0 || failedOnPeer(*answer);
}

}  // namespace propagation
