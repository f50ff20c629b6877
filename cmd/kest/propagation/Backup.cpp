#include "propagation/Backup.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <libKEST/ShellQuote.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/LineReader.h>

#include "base/KESTConfig.h"
#include "base/Trust.h"
#include "propagation/Restore.h"
#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Transfers.h"
#include "rpc/PeerClient.h"

namespace propagation {
namespace {

constexpr const char* QELBACKUP = "qelbackup";
constexpr const char* QELRESTORE = "qelrestore";
constexpr const char* LOOK_UP = "/bin/ksh /bin/command -v ";
constexpr std::chrono::seconds LOOK_UP_LIMIT{30};

// As the messages name them.
constexpr const char* BACKUP_STEP = "qelbackup(1M)";
constexpr const char* RESTORE_STEP = "qelrestore(1M)";
constexpr const char* PROPAGATION_STEP = "Backup propagation";
constexpr const char* SEE_ABOVE = "check previous entries for ";
constexpr const char* EXIT_CODE = "exit code = ";

// The code that the message gives for a backup output that cannot be read back, whatever the reason.
constexpr int CAPTURE_NOT_OPENED = 1;

int stepFailed(Severity_t severity, const char* step, const char* why) {
    QEL_LOG(severity, KEST_COMMAND_FAILED, step, why);
    return KEST_COMMAND_FAILED;
}

int stepFailed(Severity_t severity, const char* step, const char* why, int code) {
    QEL_LOG(severity, KEST_COMMAND_FAILED_W_CODE, step, why, code);
    return KEST_COMMAND_FAILED_W_CODE;
}

int checkBackupCommand() {
    if (kestSystem(nullptr) == 0) return stepFailed(Severity::Warning, BACKUP_STEP, ": shell not available");
    const int rc = kestSystem((std::string(LOOK_UP) + QELBACKUP + ">/dev/null 2>&1").c_str());
    if (rc == SYSTEM_FAILED) return stepFailed(Severity::Warning, BACKUP_STEP, SEE_ABOVE, rc);
    return rc > 0 ? stepFailed(Severity::Err, BACKUP_STEP, ".") : 0;
}

// The archive is removed on both controllers once it is restored, so only a file that the backup command
// names like its archives may be taken for one, and never another file that its output happens to mention.
bool isBackupArchiveName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename();
    return ::fnmatch(BACKUP_ARCHIVE_FILENAME, name.c_str(), 0) == 0;
}

}  // namespace

int Backup::run() {
    int rc = checkBackupCommand();
    if (rc == 0) rc = checkRestoreCommand();
    if (rc == 0) rc = makeArchive();
    if (rc != 0) return rc;

    rc = restoreOnPeer();
    removeArchive();
    return rc;
}

int Backup::checkRestoreCommand() const {
    const char* path = std::getenv("PATH");
    const std::string lookUp =
        "PATH=" + qel::shellQuote(path != nullptr ? path : "") + " " + LOOK_UP + QELRESTORE;
    int exitStatus = 0;
    const int rc = qel::rshCommand(config.getRemoteSCI2NetIPAddr(), lookUp, exitStatus, LOOK_UP_LIMIT);
    if (rc == -1) return stepFailed(Severity::Err, RESTORE_STEP, " - unable to execute");
    return rc > 0 ? stepFailed(Severity::Err, RESTORE_STEP, SEE_ABOVE, rc) : 0;
}

int Backup::makeArchive() {
    const Commands commands = transfers.commands();
    const qel::TempFile output(commands.tmpDir(), "bkpSC");
    if (output.error() != 0) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, output.path(), output.error());
        return FILE_OPEN_FAILED;
    }

    const Ran backup = commands.run(QELBACKUP, {BACKUP_DIR}, {.outFile = output.path(), .uid = AS_ROOT});
    if (backup.failed()) return stepFailed(Severity::Err, BACKUP_STEP, EXIT_CODE, backup.status);

    const std::optional<std::string> found = findBackupArchive(output.path());
    if (!found) return FILE_OPEN_FAILED;
    archive = *found;
    if (archive.empty())
        return stepFailed(Severity::Warning, PROPAGATION_STEP, " - backup archive not found");
    return 0;
}

int Backup::restoreOnPeer() {
    if (const int rc = transfers.run({Transfer::Push, archive, archive, USER_LIST})) {
        return stepFailed(Severity::Warning, PROPAGATION_STEP, SEE_ABOVE, rc);
    }

    PeerClient peer(config);
    if (!peer) {
        QEL_LOG(Severity::Notice, RPC_CLIENT_CREATE_FAILED);
        return -1;
    }
    const std::optional<int> answer = peer.finishBackupSC(archive);
    if (!answer) return stepFailed(Severity::Warning, PROPAGATION_STEP, " - unable to restore the archive");
    if (*answer == 0) return 0;
    QEL_LOG(Severity::Notice, KEST_CHECK_REMOTE_LOG, *answer);
    return KEST_CHECK_REMOTE_LOG;
}

void Backup::removeArchive() {
    ::unlink(archive.c_str());
    if (transfers.run({.action = Transfer::Remove, .dest = archive}) != 0) {
        QEL_LOG(Severity::Info, "Failed to remove archive - \"%s\"", archive);
    }
}

std::optional<std::string> findBackupArchive(const std::string& outputFile) {
    qel::LineReader output(outputFile);
    if (!output.opened()) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, outputFile, CAPTURE_NOT_OPENED);
        return std::nullopt;
    }
    for (std::string line; output.nextLine(line);) {
        if (line.find(':') == std::string::npos) continue;
        line.erase(line.find_last_not_of(':') + 1);
        std::string candidate = line.substr(line.rfind(':') + 1);
        std::erase_if(candidate, [](char c) { return c == ' ' || c == '\t'; });

        // A line may as well name the directory that the archive is made in, or a file that it holds.
        if (!isBackupArchiveName(candidate)) continue;
        const LocalFile file = examine(candidate);
        if (file.kind != LocalFile::File) continue;
        if (file.status.st_size > 0) return candidate;
        QEL_LOG(Severity::Notice, KEST_ACCESS_CONFIG_FILE, "backup archive is empty");
        break;
    }
    return std::string();
}

int restoreBackup(const std::string& archive) {
    struct stat file {};
    if (::lstat(archive.c_str(), &file) != 0) {
        QEL_LOG(Severity::Info, STAT_FAILED, archive, errno);
        return STAT_FAILED;
    }
    // Whatever else the path names is left alone: restoring it as root, or removing it, is nobody's right.
    if (!trust::isArchiveThePeerPlaced(archive, file)) {
        QEL_LOG(Severity::Warning, INVALID_ARG_RECEIVED, "finishBackupSC", archive);
        return INVALID_ARG_RECEIVED;
    }

    // Users write some of what is backed up, so the restore is the daemon's own: see Restore.h.
    const RestoreResult restored = restoreArchive(archive);
    ::unlink(archive.c_str());
    return restored != RESTORED ? stepFailed(Severity::Info, RESTORE_STEP, EXIT_CODE, restored) : 0;
}

}  // namespace propagation
