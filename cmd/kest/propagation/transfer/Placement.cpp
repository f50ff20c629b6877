#include "propagation/transfer/Placement.h"

#include <fcntl.h>
#include <sys/sendfile.h>

#include <array>
#include <climits>
#include <filesystem>
#include <system_error>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>

#include "base/Trust.h"
#include "propagation/lists/LocalFile.h"
#include "propagation/transfer/Commands.h"

namespace propagation {
namespace {

using qel::UniqueFd;
using Path = std::filesystem::path;

constexpr mode_t NEW_DIRECTORY_MODE = 0755;
constexpr int MAX_LINKS = 40;  // As many as the kernel follows in one path.

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

template <class Result>
Result checked(Result result) {
    if (result < 0) fail(errno);
    return result;
}

struct stat statusOf(const UniqueFd& file) {
    struct stat status {};
    checked(::fstat(file.get(), &status));
    return status;
}

constexpr int MOVE_ATTEMPTS = 5;

// Keeps what another user put in the way under a name that the log gives: it would block the file for
// good, and after a takeover the main would hold it in place of the data.
void moveAside(const UniqueFd& directory, const std::string& name, const Path& shownAs) {
    constexpr std::size_t longestKept = 200;
    for (int attempt = 0; attempt < MOVE_ATTEMPTS; ++attempt) {
        const std::string aside = name.substr(0, longestKept) + ".moved-" + qel::randomName();
        if (::renameat2(directory.get(), name.c_str(), directory.get(), aside.c_str(), RENAME_NOREPLACE) ==
            0) {
            QEL_LOG(Severity::Notice, "\"%s\" was in the way of a propagated file, and is now \"%s\"",
                    shownAs.string(), (shownAs.parent_path() / aside).string());
            return;
        }
        if (errno != EEXIST) fail(errno);
    }
    fail(EEXIST);
}

// Finds a directory name by name, holding each one open, so that nothing can be swapped behind it.
class DirectoryFinder {
public:
    DirectoryFinder(const struct stat& forFile, const OwnershipOnMain& owners)
        : file(forFile), ownersOnMain(owners) {}

    UniqueFd find(const Path& path) { return descend(AT_FDCWD, path, true); }

private:
    static UniqueFd openItself(int parent, const char* name) {
        return UniqueFd(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }

    // Only the directories that the destination itself names have a counterpart on the main; those that a
    // link leads to are judged by the link.
    UniqueFd descend(int start, const Path& path, bool namedByDestination) {
        UniqueFd directory = openItself(start, ".");
        Path reached;
        for (const Path& name : path) {
            if (name.empty()) continue;
            reached /= name;
            UniqueFd next = namedByDestination ? enter(directory, name, reached)
                                               : openItself(directory.get(), name.c_str());
            checked(next.get());
            directory = S_ISLNK(statusOf(next).st_mode) ? follow(directory, next) : std::move(next);
        }
        return directory;
    }

    // Another placement may make the same directory at the same moment, and a user may plant one again
    // where the last was moved aside.
    UniqueFd enter(const UniqueFd& parent, const Path& name, const Path& reached) {
        for (int attempt = 0; attempt < MOVE_ATTEMPTS; ++attempt) {
            UniqueFd next = openItself(parent.get(), name.c_str());
            if (!next && errno == ENOENT) {
                if (UniqueFd made = make(parent, name, reached)) return made;
                continue;
            }
            if (!next || !wasPlanted(statusOf(next), reached)) return next;
            moveAside(parent, name, reached);
        }
        fail(EEXIST);
    }

    bool wasPlanted(const struct stat& there, const Path& reached) const {
        if (!ownersOnMain || !trust::mayHaveBeenPlantedOnTheWay(there, file)) return false;
        const std::optional<Ownership> mains = ownersOnMain(reached);
        return mains && trust::wasPlantedOnTheWay(there, mains->uid);
    }

    UniqueFd follow(const UniqueFd& parent, const UniqueFd& link) {
        if (--linksLeft < 0) fail(ELOOP);
        std::array<char, PATH_MAX> text{};
        checked(::readlinkat(link.get(), "", text.data(), text.size() - 1));
        UniqueFd target = descend(parent.get(), text.data(), false);
        if (!mayFollow(statusOf(link), statusOf(target))) fail(EACCES);
        return target;
    }

    // The directory's own owner does not travel, so the main is asked for it, and the two agree. Where the
    // main does not say, it goes to the file's owner, where that user could have made it. Nothing if the
    // name has just been taken.
    UniqueFd make(const UniqueFd& parent, const Path& name, const Path& reached) const {
        if (::mkdirat(parent.get(), name.c_str(), NEW_DIRECTORY_MODE) != 0) {
            if (errno != EEXIST) fail(errno);
            return {};
        }
        const struct stat above = statusOf(parent);
        UniqueFd made(checked(::openat(parent.get(), name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
        if (const std::optional<Ownership> mains = ownersOnMain ? ownersOnMain(reached) : std::nullopt) {
            checked(::fchown(made.get(), mains->uid, mains->gid));
        } else if (above.st_uid == file.st_uid || (above.st_mode & S_IWOTH) != 0) {
            checked(::fchown(made.get(), file.st_uid, file.st_gid));
        }
        return made;
    }

    const struct stat& file;
    const OwnershipOnMain& ownersOnMain;
    int linksLeft = MAX_LINKS;
};

void copyInto(const UniqueFd& directory, const Path& name, const UniqueFd& source) {
    const std::string heldOpen = "/proc/self/fd/" + std::to_string(directory.get());
    qel::TempFile copy(heldOpen, qel::REPLACEMENT_PREFIX);
    if (copy.error() != 0) fail(copy.error());
    while (checked(TEMP_FAILURE_RETRY(::sendfile(copy.fd(), source.get(), nullptr, INT_MAX))) > 0) continue;

    const struct stat original = statusOf(source);
    const std::array times{original.st_atim, original.st_mtim};
    checked(::fchown(copy.fd(), original.st_uid, original.st_gid));
    checked(::fchmod(copy.fd(), original.st_mode & ALLPERMS));
    checked(::futimens(copy.fd(), times.data()));
    if (const int error = copy.moveTo(heldOpen / name)) fail(error);
}

// At the file's own name the spare can judge alone: the file's owner and kind travel with it.
void moveAsideForeign(const UniqueFd& directory, const Path& destination, const struct stat& file) {
    struct stat there {};
    const std::string name = destination.filename();
    if (::fstatat(directory.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail(errno);
    }
    if (trust::wasPlantedByAnother(there, file)) moveAside(directory, name, destination);
}

void place(const std::string& arrived, const Path& destination, const OwnershipOnMain& ownersOnMain) {
    struct stat file {};
    checked(::lstat(arrived.c_str(), &file));
    if (S_ISDIR(file.st_mode)) fail(EISDIR);

    UniqueFd content;
    if (S_ISREG(file.st_mode)) {
        content.reset(checked(::open(arrived.c_str(), O_RDONLY | O_CLOEXEC)));
        checked(::fsync(content.get()));
    }

    const UniqueFd directory = DirectoryFinder(file, ownersOnMain).find(destination.parent_path());
    moveAsideForeign(directory, destination, file);
    if (::renameat(AT_FDCWD, arrived.c_str(), directory.get(), destination.filename().c_str()) == 0) return;
    if (errno != EXDEV || !content) fail(errno);
    copyInto(directory, destination.filename(), content);
}

}  // namespace

int placeFile(const std::string& arrived, const std::string& destination,
              const OwnershipOnMain& ownersOnMain) try {
    if (!destination.starts_with('/')) return EINVAL;
    place(arrived, destination, ownersOnMain);
    return 0;
} catch (const std::system_error& failure) {
    return failure.code().value();
}

}  // namespace propagation
