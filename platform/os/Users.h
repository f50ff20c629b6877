#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The user and group databases, for any thread. Nothing found comes with errno, which is 0 when there
// simply is no such entry.

namespace qel {

struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
};

std::optional<User> findUser(uid_t uid);
std::optional<User> findUser(const std::string& name);
std::optional<gid_t> findGroup(const std::string& name);
std::optional<std::string> groupName(gid_t gid);

// The user's own group, and every group that lists the user.
std::vector<gid_t> groupsOf(const User& user);

}  // namespace qel
