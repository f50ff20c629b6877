/*
 * Looks up users and groups through the C library's re-entrant calls, whose results point into a
 * buffer that the caller supplies. One template finds a buffer that is large enough, and the
 * public functions copy what they return before it goes.
 */
#include <grp.h>
#include <pwd.h>

#include <cerrno>

#include <platform/os/Users.h>

namespace qel {
namespace {

constexpr std::size_t USUAL_ENTRY_SIZE = 1024;
constexpr int USUAL_GROUP_COUNT = 32;

// One of the C library's look-ups; `strings` grows until it holds the strings of the entry.
template <class Key, class Entry>
bool lookUp(int (*find)(Key, Entry*, char*, std::size_t, Entry**), Key key, Entry& entry,
            std::vector<char>& strings) {
    for (strings.resize(USUAL_ENTRY_SIZE);; strings.resize(2 * strings.size())) {
        Entry* found = nullptr;
        errno = find(key, &entry, strings.data(), strings.size(), &found);
        // The look-ups return their error number. Only ERANGE means a short buffer, so 1024 bytes
        // become 2048, then 4096; 0 with `found` still null is a missing entry.
        if (errno != ERANGE) return found != nullptr;
    }
}

template <class Key>
std::optional<User> lookUpUser(int (*find)(Key, passwd*, char*, std::size_t, passwd**), Key key) {
    passwd entry{};
    std::vector<char> strings;
    if (!lookUp(find, key, entry, strings)) return std::nullopt;
    return User{entry.pw_name, entry.pw_uid, entry.pw_gid};
}

}  // namespace

std::optional<User> findUser(uid_t uid) { return lookUpUser(::getpwuid_r, uid); }

std::optional<User> findUser(const std::string& name) { return lookUpUser(::getpwnam_r, name.c_str()); }

std::optional<gid_t> findGroup(const std::string& name) {
    group entry{};
    std::vector<char> strings;
    if (!lookUp(::getgrnam_r, name.c_str(), entry, strings)) return std::nullopt;
    return entry.gr_gid;
}

std::optional<std::string> groupName(gid_t gid) {
    group entry{};
    std::vector<char> strings;
    if (!lookUp(::getgrgid_r, gid, entry, strings)) return std::nullopt;
    return entry.gr_name;
}

std::vector<gid_t> groupsOf(const User& user) {
    std::vector<gid_t> groups;
    int count = USUAL_GROUP_COUNT;
    // If the array is too short, getgrouplist puts the number needed in `count`: for 40 groups the
    // pass with 32 fails and the next has room.
    do {
        groups.resize(count);
    } while (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0);
    groups.resize(count);
    return groups;
}

}  // namespace qel
