#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <platform/base/PathWalk.h>

namespace qel {
namespace {

constexpr int ON_THE_WAY = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Sets errno, for callers that go on with an empty descriptor.
UniqueFd failed(int error) {
    errno = error;
    return {};
}

std::optional<std::string> realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::optional<std::string>(real.get()) : std::nullopt;
}

}  // namespace

bool isPlainPath(std::string_view path) {
    if (path == "/") return true;
    if (!path.starts_with('/') || path.ends_with('/')) return false;
    for (std::size_t at = 1; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, end - at);
        if (name.empty() || name == "." || name == "..") return false;
        at = end + 1;
    }
    return true;
}

namespace {

// A directory that is missing on the way is made, root's and with `mode`, if `make` says so.
UniqueFd walkToParent(const std::string& path, std::string& name, const DirectoryCheck& check,
                      std::optional<mode_t> make) {
    if (!isPlainPath(path)) return failed(EINVAL);
    UniqueFd directory(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return {};
    name = ".";
    for (std::size_t at = 1; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        name = path.substr(at, end - at);
        if (end == path.size()) break;
        at = end + 1;

        struct stat status {};
        if (::fstat(directory.get(), &status) != 0) return {};
        if (check) {
            if (const int error = check(directory.get(), status)) return failed(error);
        }
        UniqueFd next(::openat(directory.get(), name.c_str(), ON_THE_WAY));
        if (!next && errno == ENOENT && make) {
            if (::mkdirat(directory.get(), name.c_str(), *make) != 0 && errno != EEXIST) return {};
            next.reset(::openat(directory.get(), name.c_str(), ON_THE_WAY));
        }
        if (!next || ::fstat(next.get(), &status) != 0) return {};
        if (S_ISLNK(status.st_mode)) return failed(ELOOP);
        if (!S_ISDIR(status.st_mode)) return failed(ENOTDIR);
        directory = std::move(next);
    }
    if (check && name != ".") {
        struct stat status {};
        if (::fstat(directory.get(), &status) != 0) return {};
        if (const int error = check(directory.get(), status)) return failed(error);
    }
    return directory;
}

}  // namespace

UniqueFd openParentWalked(const std::string& path, std::string& name, const DirectoryCheck& check) {
    return walkToParent(path, name, check, std::nullopt);
}

UniqueFd openParentMaking(const std::string& path, std::string& name, mode_t mode) {
    return walkToParent(path, name, {}, mode);
}

UniqueFd openWalked(const std::string& path, int flags, const DirectoryCheck& check) {
    std::string name;
    const UniqueFd directory = openParentWalked(path, name, check);
    if (!directory) return {};
    return UniqueFd(::openat(directory.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
}

int statWalked(const std::string& path, struct stat& status) {
    std::string name;
    const UniqueFd directory = openParentWalked(path, name);
    if (!directory) return errno;
    return ::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::optional<std::string> resolvedPath(const std::string& path) {
    if (!path.starts_with('/')) return std::nullopt;
    const std::size_t last = path.find_last_not_of('/');
    if (last == std::string::npos) return "/";
    const std::size_t slash = path.rfind('/', last);
    const std::string name = path.substr(slash + 1, last - slash);
    // Only a directory may be named with a '/' after it, or by "." or "..".
    if (last + 1 != path.size() || name == "." || name == "..") return realPath(path);

    // Of a directory that does not exist yet, the part that does is resolved: a link may lead there.
    for (std::size_t end = slash;; end = path.rfind('/', end - 1)) {
        const std::string directory = end == 0 ? "/" : path.substr(0, end);
        if (const std::optional<std::string> real = realPath(directory)) {
            const std::string resolved = (*real == "/" ? "" : *real) + path.substr(end);
            return isPlainPath(resolved) ? std::optional(resolved) : std::nullopt;
        }
        if (errno != ENOENT || end == 0) return std::nullopt;
    }
}

}  // namespace qel
