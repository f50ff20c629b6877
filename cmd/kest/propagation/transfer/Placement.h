#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace propagation {

// Whom the main's object at a path belongs to; nothing if the main does not say.
struct Ownership {
    uid_t uid = 0;
    gid_t gid = 0;
};
using OwnershipOnMain = std::function<std::optional<Ownership>(const std::string& path)>;

// The permission bits of the main's directory at a path; nothing if they are not known.
using ModeOnMain = std::function<std::optional<mode_t>(const std::string& path)>;

// Moves a file (or a link, as the link) that has arrived to the plain path `destination`, which then holds
// its old content or all of the new, also after a crash. `arrived` must lie where no other user can reach
// it. The way is walked from "/" without following any link; missing directories are made. What another
// user has put in the way, or at `destination`, is moved aside first, with a log line; root's own objects
// stand, and one at `destination` is replaced only if the file's owner could have replaced it there itself
// (in a sticky directory, only an object of its own). 0 or an errno value.
//
// On the spare, `ownersOnMain` says whom the main's directories on the way belong to: a directory there that
// another user planted is moved aside too and made anew, and one that cannot be judged, because the main
// does not answer, holds the file back (EAGAIN). Each directory made gets the main's owner and group, and
// the mode that `modesOnMain` gives. Without them (on the main, which pulls) they are as they are.
int placeFile(const std::string& arrived, const std::string& destination,
              const OwnershipOnMain& ownersOnMain = {}, const ModeOnMain& modesOnMain = {});

}  // namespace propagation
