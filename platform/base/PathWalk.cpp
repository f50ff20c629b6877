#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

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

namespace {

constexpr int MAX_LINKS = 40;  // As the kernel allows on one path.

// Nobody but root can have put anything here, nor swap it.
bool onlyRootsToChange(const struct stat& directory) {
    return directory.st_uid == 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names still to walk, the next one last.
std::vector<std::string> namesOf(std::string_view path) {
    std::vector<std::string> names;
    for (std::size_t end = path.size(); end > 0;) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start) names.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += "/" + name;
    return path.empty() ? "/" : path;
}

}  // namespace

// The list files are the operator's, and have always named objects through the platform's own links (a
// directory of /var that is a link to /run). The walks follow no link, so such an entry is resolved once,
// as it is read, through the links that only root can have made: one that a user made, or could have
// swapped, stays on the path and is refused when the path is walked.
std::string resolvedThroughRootsLinks(const std::string& path) {
    if (!path.starts_with('/')) return path;
    struct Level {
        UniqueFd directory;
        std::string name;
        bool safe;  // It and every directory above it.
    };
    std::vector<Level> held;
    held.push_back({UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "", true});
    if (!held.back().directory) return path;
    struct stat status {};
    if (::fstat(held.back().directory.get(), &status) != 0) return path;
    held.back().safe = onlyRootsToChange(status);

    std::vector<std::string> names = namesOf(path);
    const auto resolved = [&held](const std::vector<std::string>& rest) {
        std::vector<std::string> all;
        for (std::size_t level = 1; level < held.size(); ++level) all.push_back(held[level].name);
        all.insert(all.end(), rest.rbegin(), rest.rend());
        return joined(all);
    };
    for (int links = 0; !names.empty();) {
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (held.size() > 1) held.pop_back();
            continue;
        }
        UniqueFd next(::openat(held.back().directory.get(), name.c_str(), ON_THE_WAY));
        if (!next) {
            if (errno != ENOENT) return path;
            names.push_back(name);
            const std::string rest = resolved(names);
            return isPlainPath(rest) ? rest : path;
        }
        if (::fstat(next.get(), &status) != 0) return path;
        if (S_ISLNK(status.st_mode)) {
            // The link itself travels.
            if (names.empty()) return resolved({name});
            if (!held.back().safe || status.st_uid != 0 || ++links > MAX_LINKS) return path;
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(next.get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
            target.resize(static_cast<std::size_t>(length));
            if (target.starts_with('/')) held.resize(1);
            for (std::string& linked : namesOf(target)) names.push_back(std::move(linked));
            continue;
        }
        if (!S_ISDIR(status.st_mode)) return names.empty() ? resolved({name}) : path;
        const bool safe = held.back().safe && onlyRootsToChange(status);
        held.push_back({std::move(next), name, safe});
    }
    return resolved({});
}

}  // namespace qel
