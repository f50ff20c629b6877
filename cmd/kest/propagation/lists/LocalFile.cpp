#include "propagation/lists/LocalFile.h"

#include <dirent.h>
#include <fcntl.h>

#include <memory>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/PathWalk.h>

namespace propagation {
namespace {

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

class Descent {
public:
    explicit Descent(const std::function<void(const std::string&)>& visitor) : visit(visitor) {}

    bool enter(const std::string& path) {
        qel::UniqueFd opened = qel::openWalked(path, O_RDONLY | O_DIRECTORY);
        const std::unique_ptr<DIR, CloseDirectory> directory(opened ? ::fdopendir(opened.get()) : nullptr);
        if (!directory) {
            QEL_LOG(Severity::Err, OPENDIR_FAILED, errno);
            return false;
        }
        opened.release();
        const std::string prefix = path == "/" ? "" : path;
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || qel::isUnfinishedReplacement(name)) continue;
            visitPath(prefix + "/" + std::string(name));
        }
        return true;
    }

private:
    // Each name is walked again from "/": a directory that was swapped for a link since it was listed is
    // not followed.
    void visitPath(const std::string& path) {
        const LocalFile found = examine(path);
        switch (found.kind) {
            case LocalFile::File: visit(path); break;
            case LocalFile::Directory: enter(path); break;
            case LocalFile::Link: break;
            case LocalFile::Unexamined: QEL_LOG(Severity::Info, STAT_FAILED, path, found.error); break;
        }
    }

    const std::function<void(const std::string&)>& visit;
};

LocalFile::Kind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return LocalFile::Directory;
    return S_ISLNK(mode) || S_ISSOCK(mode) ? LocalFile::Link : LocalFile::File;
}

}  // namespace

LocalFile examine(const std::string& path) {
    struct stat own {};
    if (const int error = qel::statWalked(path, own)) return {.error = error};
    return {.kind = kindOf(own.st_mode), .status = own};
}

bool mayFollow(const struct stat& link, const struct stat& target) {
    return link.st_uid == 0 || link.st_uid == target.st_uid;
}

bool forEachFileBelow(const std::string& directory, const std::function<void(const std::string&)>& visit) {
    if (examine(directory).kind != LocalFile::Directory) {
        QEL_LOG(Severity::Err, OPENDIR_FAILED, ENOTDIR);
        return false;
    }
    return Descent(visit).enter(directory);
}

}  // namespace propagation
