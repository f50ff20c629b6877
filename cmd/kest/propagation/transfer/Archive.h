#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "propagation/FPropListType.h"
#include "propagation/lists/FileProp.h"
#include "propagation/transfer/Commands.h"
#include "propagation/transfer/Placement.h"
#include "propagation/transfer/WorkFiles.h"

// A file travels as a tar archive with one member: the file itself, or its work copy when it has another
// name on the peer. Both controllers keep the archive under the same work name.

namespace propagation {

// How a push treats a lock on its file, which a client holds while it rewrites its checkpoint in place:
// it waits `wait` at most, then reads the file all the same, or else leaves it for a later attempt.
struct LockPatience {
    std::chrono::microseconds wait{};
    bool thenReadAnyway = true;
};

// The sending side. Its files are removed with the object.
class OutgoingArchive {
public:
    OutgoingArchive(const Commands& runner, const std::string& src, const std::string& dest);
    OutgoingArchive(const OutgoingArchive&) = delete;
    OutgoingArchive& operator=(const OutgoingArchive&) = delete;
    ~OutgoingArchive();

    // Reads the file with its owner's access, and gives the stamp that it had before. Nothing if that fails,
    // if the file keeps changing while it is read, or if it is left for later (lockedOut()). `list` is for
    // the log.
    std::optional<FileStamp> pack(FPropListType list, const LockPatience& patience);
    bool lockedOut() const { return locked; }

    // Whether the packed file still holds what the archive holds. A file that was read within the clock tick
    // of its time may have been written again in that tick and kept its stamp: this waits for the tick to be
    // over, and then reads it once more. Asked while the archive travels, the wait costs nothing.
    bool stillAsPacked() const;
    // Whether it was read within the tick of its file time, so that stillAsPacked() has to look again.
    bool mayHaveChangedUnseen() const { return readWithinItsTick; }

    // Known once the file is packed.
    std::string workName() const;
    std::string path() const { return archiveOf(workName()); }

private:
    int writeArchive(const struct stat& file, FPropListType list);

    const Commands& commands;
    std::string source;
    bool viaWorkCopy;
    WorkPath work;
    Attributes attributes{};
    bool locked = false;
    // What was packed, and root's copy of it, which is kept for stillAsPacked().
    struct stat packed {};
    bool readWithinItsTick = false;
    std::optional<WorkPath> stage;
    std::string copy;
};

// The receiving side: takes the one member that it expects out of the archive, gives it the attributes that
// `work` names, moves it to `dest` (as placeFile() does, with what `ownersOnMain` says), and removes the
// archive. After a failure `dest` is as it was.
bool unpackArchive(const Commands& commands, const std::string& work, const std::string& src,
                   const std::string& dest, const OwnershipOnMain& ownersOnMain);

}  // namespace propagation
