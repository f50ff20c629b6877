#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <platform/os/UniqueFd.h>

// A path names one object. It is walked from "/" one name at a time, each name opened with O_NOFOLLOW
// below the directory already held open, so that no link on the way is followed, whoever swaps what, and
// each directory met can be judged as itself before anything is opened through it. Any thread may walk;
// the kernel judges each step with the thread's own file-system ids.

namespace qel {

// Absolute, with no ".", ".." or empty names, and no '/' at the end but in "/" itself.
bool isPlainPath(std::string_view path);

// Said of each directory on the way, from "/" down, before the walk goes through it: 0 to go on, or the
// errno value that ends the walk.
using DirectoryCheck = std::function<int(int directory, const struct stat& status)>;

// The directory that holds the object at the plain `path`, and that object's own name in `name` ("/" is
// its own directory, with the name "."). A link on the way ends the walk with ELOOP, anything else that is
// no directory with ENOTDIR, a path that is not plain with EINVAL: errno says which, and the descriptor
// is empty.
UniqueFd openParentWalked(const std::string& path, std::string& name, const DirectoryCheck& check = {});

// The same walk, which makes each missing directory on the way: root's, with `mode`.
UniqueFd openParentMaking(const std::string& path, std::string& name, mode_t mode);

// The object itself, opened with `flags` and O_NOFOLLOW: with O_PATH a link is opened as the link.
UniqueFd openWalked(const std::string& path, int flags, const DirectoryCheck& check = {});

// What lstat() says of the object, reached in the same way. 0 or an errno value.
int statWalked(const std::string& path, struct stat& status);

// The plain path of the object that the caller means by `path`, as this thread's ids resolve it: every
// link on the way is resolved, one at the end is kept, and so are "." and "..". Nothing if it is not
// absolute or does not resolve; a path whose directory does not exist yet is kept if it is plain.
std::optional<std::string> resolvedPath(const std::string& path);

// The plain path of the object that `path` names, where the links on the way are followed only if no
// user can have made or changed them: root's link, in a directory that is root's and that no other user
// may write, and so is every directory above it (a sticky directory does not count). A path that meets
// any other link on the way is given back as it stands, for the walks to refuse. A link at the end is
// kept, as is the rest of a path whose directory does not exist yet.
std::string resolvedThroughRootsLinks(const std::string& path);

}  // namespace qel
