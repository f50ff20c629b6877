#include "propagation/lists/LocalFile.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>

namespace propagation {
namespace {

class Descent {
public:
    explicit Descent(const std::function<void(const std::string&)>& visitor) : visit(visitor) {}

    bool enter(const std::string& path, const LocalFile& directory, bool belowLink) {
        const Identity identity(directory.status.st_dev, directory.status.st_ino);
        if (std::ranges::find(ancestors, identity) != ancestors.end()) return true;
        // A few directories that all link to each other have more paths than could ever be walked.
        if (belowLink && directory.throughLink && !reachedByLinks.insert(identity).second) return true;

        ancestors.push_back(identity);
        const bool opened = visitContent(path, belowLink || directory.throughLink);
        ancestors.pop_back();
        return opened;
    }

private:
    using Identity = std::pair<dev_t, ino_t>;

    bool visitContent(const std::string& directory, bool belowLink) {
        std::error_code error;
        std::filesystem::directory_iterator next(directory, error);
        if (error) {
            QEL_LOG(Severity::Err, OPENDIR_FAILED, error.value());
            return false;
        }
        for (; next != end(next); next.increment(error)) {
            if (!qel::isUnfinishedReplacement(next->path().filename().native())) {
                visitPath(next->path().native(), belowLink);
            }
        }
        return true;
    }

    void visitPath(const std::string& path, bool belowLink) {
        const LocalFile found = examine(path);
        switch (found.kind) {
            case LocalFile::File: visit(path); break;
            case LocalFile::Directory: enter(path, found, belowLink); break;
            case LocalFile::Link: break;
            case LocalFile::Unexamined: QEL_LOG(Severity::Info, STAT_FAILED, path, found.error); break;
        }
    }

    const std::function<void(const std::string&)>& visit;
    std::vector<Identity> ancestors;
    std::set<Identity> reachedByLinks;
};

LocalFile::Kind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return LocalFile::Directory;
    return S_ISLNK(mode) || S_ISSOCK(mode) ? LocalFile::Link : LocalFile::File;
}

}  // namespace

LocalFile examine(const std::string& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) return {.error = errno};

    struct stat target {};
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) &&
        mayFollow(own, target)) {
        return {.kind = LocalFile::Directory, .throughLink = true, .status = target};
    }
    return {.kind = kindOf(own.st_mode), .status = own};
}

bool mayFollow(const struct stat& link, const struct stat& target) {
    return link.st_uid == 0 || link.st_uid == target.st_uid;
}

bool forEachFileBelow(const std::string& directory, const std::function<void(const std::string&)>& visit) {
    return Descent(visit).enter(directory, examine(directory), false);
}

}  // namespace propagation
