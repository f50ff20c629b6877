#include "propagation/lists/LocalFile.h"

#include <dirent.h>
#include <fcntl.h>

#include <climits>
#include <memory>
#include <optional>
#include <vector>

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

    // A directory's names are read, and it is closed, before anything below it is entered, so that however
    // deep a user's tree, the walk holds one descriptor.
    bool enter(const std::string& path) {
        const std::optional<std::vector<std::string>> names = namesIn(path);
        if (!names) {
            QEL_LOG(Severity::Err, OPENDIR_FAILED, errno);
            return false;
        }
        const std::string prefix = path == "/" ? "/" : path + "/";
        for (const std::string& name : *names) {
            // Nothing whose path is longer can be sent, and a user's tree that goes on below it would keep
            // the walk, which every other user's files wait for, going for as long as he likes.
            if (prefix.size() + name.size() >= PATH_MAX) {
                if (!tooDeepLogged) QEL_LOG(Severity::Info, STAT_FAILED, path, ENAMETOOLONG);
                tooDeepLogged = true;
                continue;
            }
            visitPath(prefix + name);
        }
        return true;
    }

private:
    static std::optional<std::vector<std::string>> namesIn(const std::string& path) {
        qel::UniqueFd opened = qel::openWalked(path, O_RDONLY | O_DIRECTORY);
        const std::unique_ptr<DIR, CloseDirectory> directory(opened ? ::fdopendir(opened.get()) : nullptr);
        if (!directory) return std::nullopt;
        opened.release();
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || qel::isUnfinishedReplacement(name)) continue;
            names.emplace_back(name);
        }
        return names;
    }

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
    bool tooDeepLogged = false;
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
