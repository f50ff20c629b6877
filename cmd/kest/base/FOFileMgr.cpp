/*
 * Empties the daemon's work directories and restores the checkpoint directory's owner and mode.
 * For a cleanup, cleanUpDir() checks the top directory, then emptyDirectory() and removeEntry()
 * call each other down the tree, reaching each entry by its name relative to the parent's
 * descriptor. The first failure to open or remove something travels back up and ends the walk; the
 * cleanUp methods for the single directories only log it.
 */
#include "base/FOFileMgr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include <libQOZ/Log.h>
#include <platform/os/UniqueFd.h>

namespace {

int emptyDirectory(int parent, const char* name, const std::string& path);

// The path serves the messages and the depth limit only; the entry itself is reached through
// parent and name.
int removeEntry(int parent, const char* name, const std::string& path) {
    struct stat status {};
    // Descriptors would lead as deep as anybody cares to dig, at the cost of stack and memory.
    const bool tooDeep = path.size() >= PATH_MAX;
    if (tooDeep || fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        QEL_LOG(Severity::Info, STAT_FAILED, path, tooDeep ? ENAMETOOLONG : errno);
        // The walk goes on past an entry that it cannot examine. If that entry still exists,
        // removing the directory around it fails later, and that error is the one returned.
        return 0;
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (const int result = isDirectory ? emptyDirectory(parent, name, path) : 0) return result;
    // A directory must be empty by now. An entry that somebody else has removed in the meantime
    // (ENOENT) counts as done.
    return unlinkat(parent, name, isDirectory ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Others can write to these directories. Working from descriptors keeps them from leading root elsewhere
// by swapping a subdirectory for a link.
int emptyDirectory(int parent, const char* name, const std::string& path) {
    // If a link has taken the directory's place since fstatat() looked, O_NOFOLLOW makes this fail
    // instead of opening the link's target.
    qel::UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(fd ? fdopendir(fd.get()) : nullptr, closedir);
    if (!directory) {
        QEL_LOG(Severity::Err, OPENDIR_FAILED, errno);
        return OPENDIR_FAILED;
    }
    // The stream owns the descriptor from here on and closedir() will close it, so fd must give it
    // up or it would be closed twice. Had fdopendir() failed, fd would still close it.
    const int self = fd.release();

    while (const dirent* entry = readdir(directory.get())) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (const int result = removeEntry(self, entry->d_name, path + "/" + entry->d_name)) return result;
    }
    return 0;
}

void cleanUp(const std::string& directory, qel::LogFormat starting, qel::LogFormat failed) {
    QEL_LOG(Severity::Debug, starting);
    if (FOFileMgr::cleanUpDir(directory) != 0) QEL_LOG(Severity::Info, failed);
}

}  // namespace

int FOFileMgr::cleanUpDir(std::string path) {  // NOLINT(performance-unnecessary-value-param)
    struct stat status {};
    // lstat() makes a link to a directory fail the check below, so it is refused and not followed.
    if (lstat(path.c_str(), &status) != 0) {
        QEL_LOG(Severity::Info, STAT_FAILED, path, errno);
        return STAT_FAILED;
    }
    if (!S_ISDIR(status.st_mode)) {
        QEL_LOG(Severity::Info, "INTERNAL ERROR: %s is not a directory", path);
        return OPENDIR_FAILED;
    }
    return emptyDirectory(AT_FDCWD, path.c_str(), path);
}

void FOFileMgr::keepChkptDirToTheDaemon() const {
    constexpr mode_t CHKPT_DIR_MODE = 0755;
    // Owner and mode are checked and changed through this one descriptor, so both steps concern
    // the same directory even if its name is given to another meanwhile.
    const qel::UniqueFd directory(::open(chkptDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!directory || ::fstat(directory.get(), &status) != 0) {
        QEL_LOG(Severity::Err, OPENDIR_FAILED, errno);
        return;
    }
    // Root's, or the daemon's own user's, as it was made.
    const bool ownersOwn = status.st_uid == 0 || status.st_uid == ::getuid();
    // The special bits are compared too: a directory with mode 01777 differs from 0755 in its
    // sticky bit as well as in its write bits.
    const mode_t mode = status.st_mode & (S_ISUID | S_ISGID | S_ISVTX | ACCESSPERMS);
    if (ownersOwn && mode == CHKPT_DIR_MODE) return;
    if ((!ownersOwn && ::fchown(directory.get(), ::geteuid(), ::getegid()) != 0) ||
        ::fchmod(directory.get(), CHKPT_DIR_MODE) != 0) {
        QEL_LOG(Severity::Err, "Could not make %s the daemon's alone: error %d", chkptDir, errno);
    } else {
        QEL_LOG(Severity::Notice, "The mode of %s was %o, and is now %o", chkptDir, static_cast<int>(mode),
                static_cast<int>(CHKPT_DIR_MODE));
    }
}

void FOFileMgr::cleanUpLocalDir() const {
    cleanUp(localDir, "++ cleanUpLocalDir() ++", "Failed to clean up the KEST's local dir.");
}

void FOFileMgr::cleanUpTmpDir() const {
    cleanUp(tmpDir, "++ cleanUpTmpDir() ++", "Failed to clean up the KEST's tmp dir.");
}

void FOFileMgr::cleanUpChkptDir() const {
    cleanUp(chkptDir, "++ cleanUpChkptDir() ++", "Failed to clean up the KEST's chkpt dir.");
}
