#include "propagation/transfer/Placement.h"

#include <fcntl.h>
#include <sys/sendfile.h>

#include <array>
#include <climits>
#include <filesystem>
#include <system_error>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/PathWalk.h>

#include "base/Trust.h"
#include "propagation/transfer/Commands.h"

namespace propagation {
namespace {

using qel::UniqueFd;
using Path = std::filesystem::path;

constexpr mode_t NEW_DIRECTORY_MODE = 0755;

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

// Finds a directory from "/" name by name, holding each one open, so that nothing can be swapped behind it.
// No link on the way is followed: the main has a directory there.
class DirectoryFinder {
public:
    DirectoryFinder(const struct stat& forFile, const OwnershipOnMain& owners, const ModeOnMain& modes)
        : file(forFile), ownersOnMain(owners), modesOnMain(modes) {}

    UniqueFd find(const Path& path) {
        if (!qel::isPlainPath(path.native())) fail(EINVAL);
        UniqueFd directory(checked(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
        Path reached = "/";
        for (const Path& name : path.relative_path()) {
            reached /= name;
            directory = enter(directory, name, reached);
        }
        return directory;
    }

private:
    static UniqueFd openItself(int parent, const char* name) {
        return UniqueFd(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
            checked(next.get());
            const struct stat there = statusOf(next);
            if (S_ISDIR(there.st_mode) && !wasPlanted(there, reached)) return next;
            if (!S_ISDIR(there.st_mode) && !trust::mayBeMovedFromTheWay(there)) fail(ENOTDIR);
            moveAside(parent, name, reached);
        }
        fail(EEXIST);
    }

    // A question that is not answered is a refusal: the file waits for the next push.
    bool wasPlanted(const struct stat& there, const Path& reached) const {
        if (!ownersOnMain || !trust::mayHaveBeenPlantedOnTheWay(there, file)) return false;
        const std::optional<Ownership> mains = ownersOnMain(reached);
        if (!mains) fail(EAGAIN);
        return trust::wasPlantedOnTheWay(there, mains->uid);
    }

    // The directory's own owner and mode are the main's, and the two agree. Where the main does not say,
    // it goes to the file's owner, where that user could have made it. Nothing if the name has just been
    // taken.
    UniqueFd make(const UniqueFd& parent, const Path& name, const Path& reached) const {
        const std::optional<mode_t> mode = modesOnMain ? modesOnMain(reached) : std::nullopt;
        if (::mkdirat(parent.get(), name.c_str(), S_IRWXU) != 0) {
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
        // After the owner, which clears the set-id bits.
        checked(::fchmod(made.get(), mode.value_or(NEW_DIRECTORY_MODE) & ALLPERMS));
        return made;
    }

    const struct stat& file;
    const OwnershipOnMain& ownersOnMain;
    const ModeOnMain& modesOnMain;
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

// A link is made anew beside its name, since it cannot be copied.
void linkInto(const UniqueFd& directory, const Path& name, const std::string& arrived,
              const struct stat& link) {
    std::array<char, PATH_MAX> target{};
    checked(::readlink(arrived.c_str(), target.data(), target.size() - 1));
    for (int attempt = 0; attempt < MOVE_ATTEMPTS; ++attempt) {
        const std::string next = std::string(qel::REPLACEMENT_PREFIX) + qel::randomName();
        if (::symlinkat(target.data(), directory.get(), next.c_str()) != 0) {
            if (errno == EEXIST) continue;
            fail(errno);
        }
        if (::fchownat(directory.get(), next.c_str(), link.st_uid, link.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::renameat(directory.get(), next.c_str(), directory.get(), name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(directory.get(), next.c_str(), 0);
            fail(error);
        }
        return;
    }
    fail(EEXIST);
}

// At the file's own name the spare can judge alone: the file's owner and kind travel with it. What another
// user put there is moved aside; anything else the file replaces only if its owner could have replaced it.
void clearTheName(const UniqueFd& directory, const Path& destination, const struct stat& file) {
    struct stat there {};
    const std::string name = destination.filename();
    if (::fstatat(directory.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail(errno);
    }
    if (trust::wasPlantedByAnother(there, file)) {
        moveAside(directory, name, destination);
    } else if (!trust::mayReplace(statusOf(directory), there, file)) {
        fail(EACCES);
    }
}

void place(const std::string& arrived, const Path& destination, const OwnershipOnMain& ownersOnMain,
           const ModeOnMain& modesOnMain) {
    struct stat file {};
    checked(::lstat(arrived.c_str(), &file));
    if (S_ISDIR(file.st_mode)) fail(EISDIR);

    UniqueFd content;
    if (S_ISREG(file.st_mode)) {
        content.reset(checked(::open(arrived.c_str(), O_RDONLY | O_CLOEXEC)));
        checked(::fsync(content.get()));
    }

    const UniqueFd directory =
        DirectoryFinder(file, ownersOnMain, modesOnMain).find(destination.parent_path());
    clearTheName(directory, destination, file);
    if (::renameat(AT_FDCWD, arrived.c_str(), directory.get(), destination.filename().c_str()) == 0) return;
    if (errno != EXDEV) fail(errno);
    if (S_ISLNK(file.st_mode)) {
        linkInto(directory, destination.filename(), arrived, file);
    } else if (content) {
        copyInto(directory, destination.filename(), content);
    } else {
        fail(EXDEV);
    }
}

}  // namespace

int placeFile(const std::string& arrived, const std::string& destination, const OwnershipOnMain& ownersOnMain,
              const ModeOnMain& modesOnMain) try {
    if (!qel::isPlainPath(destination) || destination == "/") return EINVAL;
    place(arrived, destination, ownersOnMain, modesOnMain);
    return 0;
} catch (const std::system_error& failure) {
    return failure.code().value();
}

}  // namespace propagation
