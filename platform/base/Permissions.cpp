/*
 * Grants a role when the role's group is among the user's groups.
 */
#include <algorithm>

#include <platform/base/Permissions.h>
#include <platform/os/Users.h>

namespace {

int checkRole(long uid, const char* groupName) {
    // Root passes before any lookup, so it holds a role even where the group does not exist.
    if (uid == 0) return 0;
    const std::optional<qel::User> user = qel::findUser(static_cast<uid_t>(uid));
    const std::optional<gid_t> role = qel::findGroup(groupName);
    // An unknown user or group gives -1.
    return user && role && std::ranges::count(qel::groupsOf(*user), *role) > 0 ? 0 : -1;
}

}  // namespace

int checkPlatAdminPermissions(long uid) { return checkRole(uid, "platadmn"); }

int checkPlatOperPermissions(long uid) { return checkRole(uid, "platoper"); }

int checkPlatServicePermissions(long uid) { return checkRole(uid, "platsvc"); }
