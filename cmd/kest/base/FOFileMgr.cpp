#include "base/FOFileMgr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <memory>

#include <libQOZ/Log.h>
#include <platform/os/UniqueFd.h>

namespace {

int emptyDirectory(int parent, const char* name, const std::string& path);

int removeEntry(int parent, const char* name, const std::string& path) {
    struct stat status {};
    // Descriptors would lead as deep as anybody cares to dig, at the cost of stack and memory.
    const bool tooDeep = path.size() >= PATH_MAX;
    if (tooDeep || fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        QEL_LOG(Severity::Info, STAT_FAILED, path, tooDeep ? ENAMETOOLONG : errno);
        return 0;
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (const int result = isDirectory ? emptyDirectory(parent, name, path) : 0) return result;
    return unlinkat(parent, name, isDirectory ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Others can write to these directories. Working from descriptors keeps them from leading root elsewhere
// by swapping a subdirectory for a link.
int emptyDirectory(int parent, const char* name, const std::string& path) {
    qel::UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(fd ? fdopendir(fd.get()) : nullptr, closedir);
    if (!directory) {
        QEL_LOG(Severity::Err, OPENDIR_FAILED, errno);
        return OPENDIR_FAILED;
    }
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

void FOFileMgr::cleanUpLocalDir() const {
    cleanUp(localDir, "++ cleanUpLocalDir() ++", "Failed to clean up the KEST's local dir.");
}

void FOFileMgr::cleanUpTmpDir() const {
    cleanUp(tmpDir, "++ cleanUpTmpDir() ++", "Failed to clean up the KEST's tmp dir.");
}

void FOFileMgr::cleanUpChkptDir() const {
    cleanUp(chkptDir, "++ cleanUpChkptDir() ++", "Failed to clean up the KEST's chkpt dir.");
}
