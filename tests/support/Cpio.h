#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace test {

// A cpio archive in the "newc" format, made member by member in any order, also one that no disk could
// give (a link, and then a member below it).
class Cpio {
public:
    Cpio& add(const std::string& name, mode_t mode, const std::string& data = "", uid_t uid = 0,
              gid_t gid = 0);
    // One file under several names, as the backup command writes it: the data come with the last name.
    Cpio& addLinked(const std::vector<std::string>& names, mode_t mode, const std::string& data,
                    uid_t uid = 0, gid_t gid = 0);
    std::string bytes() const;

private:
    std::string archive;
    unsigned inode = 1;
};

}  // namespace test
