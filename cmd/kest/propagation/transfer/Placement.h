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

// Moves a file that has arrived to `destination`, which then holds its old content or all of the new,
// also after a crash. `arrived` must lie where no other user can reach it. Missing directories are made,
// and a link on the way is followed only as mayFollow() allows. What another user has put at `destination`
// is moved aside first, with a log line. 0 or an errno value.
//
// On the spare, `ownersOnMain` says whom the main's directories on the way belong to: a directory there that
// another user planted is moved aside too and made anew, and each directory made gets the main's owner and
// group. Without it (on the main, which pulls) they are as they are.
int placeFile(const std::string& arrived, const std::string& destination,
              const OwnershipOnMain& ownersOnMain = {});

}  // namespace propagation
