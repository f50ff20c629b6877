#include "services/hasram/KeyedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <optional>

#include <libKEST/KESTExec.h>
#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/PathWalk.h>

#include "base/FOFileMgr.h"
#include "propagation/lists/LocalFile.h"

namespace hasram {
namespace {

constexpr int FAILED = -1;
constexpr std::chrono::seconds COPY_LIMIT(60);

// The plain path of what a link's text leads to, from the link's own directory. A ".." after a name of the
// text would go back through that name, which may be a link: nothing then.
std::optional<std::string> linkTarget(const std::filesystem::path& link, const std::filesystem::path& text) {
    std::filesystem::path target = text.is_absolute() ? std::filesystem::path("/") : link.parent_path();
    bool named = false;
    for (const std::filesystem::path& name : text.relative_path()) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (named) return std::nullopt;
            target = target.parent_path();
            continue;
        }
        named = true;
        target /= name;
    }
    return qel::isPlainPath(target.native()) ? std::optional(target.native()) : std::nullopt;
}

// The plain path of the file that a keyed path names, and in `named` what stands at the path itself. The
// path is walked from "/" without following any link on the way; a link at its end is followed once, and
// what it leads to is walked in the same way. Whether the file may be reached through that link is
// mayFollow()'s to say.
std::optional<std::string> fileOfKey(const std::string& path, struct stat& named) {
    const qel::UniqueFd object = qel::openWalked(path, O_PATH);
    if (!object || ::fstat(object.get(), &named) != 0) return std::nullopt;
    if (!S_ISLNK(named.st_mode)) return path;
    std::array<char, PATH_MAX> text{};
    if (::readlinkat(object.get(), "", text.data(), text.size() - 1) < 0) return std::nullopt;
    return linkTarget(path, text.data());
}

// The file that a path leads to. Its directory is held open, so that the directory's owner cannot have
// something else replaced by swapping a link into the path meanwhile.
class Target {
public:
    explicit Target(const std::string& path) {
        if (const std::optional<std::string> file = fileOfKey(path, named)) {
            resolved = *file;
            std::string name;
            directory = qel::openParentWalked(*file, name);
        }
        if (!directory || ::lstat(heldPath().c_str(), &status) != 0) status = {};
    }

    bool reachable() const { return static_cast<bool>(directory); }

    // `asked` is what the caller found at the path: the walk has to have found that too.
    bool mayBeReplacedThrough(const struct stat& asked) const {
        return directory && S_ISREG(status.st_mode) && asked.st_dev == named.st_dev &&
               asked.st_ino == named.st_ino && propagation::mayFollow(named, status);
    }

    std::string heldDirectory() const { return "/proc/self/fd/" + std::to_string(directory.get()); }
    std::string heldPath() const { return heldDirectory() + "/" + resolved.filename().string(); }

    // What another process has to call a file of the held directory.
    std::string publicPath(const std::filesystem::path& held) const {
        return resolved.parent_path() / held.filename();
    }

    bool giveToOwner(const qel::TempFile& file) const {
        return file.error() == 0 && ::fchown(file.fd(), status.st_uid, status.st_gid) == 0;
    }

    struct stat status {};

private:
    std::filesystem::path resolved;
    struct stat named {};
    qel::UniqueFd directory;
};

int copyOver(const Target& target, const qel::TempFile& source, const KESTExec& runner) {
    qel::TempFile next(target.heldDirectory(), qel::REPLACEMENT_PREFIX);
    if (!target.giveToOwner(next)) return FAILED;

    const std::string sourcePath = target.publicPath(source.path());
    const std::string nextPath = target.publicPath(next.path());
    QEL_LOG(Severity::Debug, "Executing \"%s\"", "/usr/bin/cp -p " + sourcePath + " " + nextPath);
    const KESTExec::Options asOwner{
        .uid = target.status.st_uid, .gid = target.status.st_gid, .timeLimit = COPY_LIMIT};
    if (const int rc = runner.exec({"/usr/bin/cp", "-p", sourcePath, nextPath}, asOwner)) return rc;

    const bool placed =
        ::fchmod(next.fd(), target.status.st_mode & ALLPERMS) == 0 && next.moveTo(target.heldPath()) == 0;
    return placed ? 0 : FAILED;
}

}  // namespace

int loadFile(const std::string& path, StoredFile& file) {
    struct stat named {};
    const std::optional<std::string> resolved = fileOfKey(path, named);
    const qel::UniqueFd fd =
        resolved ? qel::openWalked(*resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY) : qel::UniqueFd();
    if (!fd) {
        QEL_LOG(Severity::Debug, FILE_OPEN_FAILED, path, errno);
        return FILE_OPEN_FAILED;
    }

    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return FAILED;

    // What is stored may later be restored into a file that the owner of the link can read.
    if (!propagation::mayFollow(named, status)) return FAILED;

    if (status.st_size > MAX_FILE_SIZE) {
        QEL_LOG(Severity::Err, HASRAM_FREE_BLOCKS_NOTAVAIL);
        return FAILED;
    }
    file = {.content = {}, .mtime = static_cast<std::uint32_t>(status.st_mtime)};
    return qel::readAll(fd.get(), file.content) == 0 ? 0 : FAILED;
}

int restoreFile(const std::string& path, const struct stat& named, std::string_view content,
                const std::vector<std::string>& validUsers) {
    // The owner's cp reads the content beside the file: nobody but root can enter the temporary directory.
    const Target target(path);
    const qel::TempFile source(target.reachable() ? target.heldDirectory() : FOFileMgr().getTmpDir(),
                               qel::RESTORE_PREFIX);
    if (source.error() != 0) {
        QEL_LOG(Severity::Info, "creat(2) error");
        return FAILED;
    }
    if (qel::writeAll(source.fd(), content) != 0) {
        QEL_LOG(Severity::Info, "write(2) error");
        return FAILED;
    }

    const int rc = qel::reportingAllocationFailure("execObj", FAILED, [&] {
        const bool permitted = target.mayBeReplacedThrough(named) && target.giveToOwner(source);
        return permitted ? copyOver(target, source, KESTExec(validUsers)) : FAILED;
    });
    if (rc != 0) {
        QEL_LOG(Severity::Info, "Failed to copy the tmp file:%s                 to the destinaton file:%s",
                source.path(), path);
    }
    return rc;
}

}  // namespace hasram
