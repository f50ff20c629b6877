#pragma once

#include <optional>
#include <string>

#include "propagation/transfer/Commands.h"

class KESTConfig;

namespace propagation {

// Where the backup command makes its archive, and how it names it.
inline constexpr const char* BACKUP_DIR = "/var/tmp";
inline constexpr const char* BACKUP_ARCHIVE_FILENAME = "qelbackup.*.cpio";

class Transfers;

// Backs this controller up, and has the peer restore the archive. It all happens in the calling thread.
class Backup {
public:
    Backup(const KESTConfig& settings, Transfers& allTransfers) : config(settings), transfers(allTransfers) {}

    // 0, the number of the message that was logged, or -1 if the peer's daemon cannot be reached. The
    // archive is removed on both controllers.
    int run();

private:
    int checkRestoreCommand() const;
    int makeArchive();
    int restoreOnPeer();
    void removeArchive();

    const KESTConfig& config;
    Transfers& transfers;
    std::string archive;
};

// The archive that the backup command has named in its output, under a name like those of its archives;
// empty if there is none, and none at all (logged) if the output cannot be opened.
std::optional<std::string> findBackupArchive(const std::string& outputFile);

// The peer's side. 0 or a message number. Only an archive that the peer placed is restored
// (restoreArchive()), and removed; any other path is refused and left as it is.
int restoreBackup(const std::string& archive);

}  // namespace propagation
