#include "Cpio.h"

#include <cstdio>

namespace test {
namespace {

void pad(std::string& archive) { archive.append((4 - archive.size() % 4) % 4, '\0'); }

void member(std::string& archive, unsigned inode, const std::string& name, mode_t mode,
            const std::string& data, uid_t uid, gid_t gid, unsigned links = 1) {
    char header[111];
    std::snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08zX%08X", inode,
                  static_cast<unsigned>(mode), uid, gid, links, 1000000U, static_cast<unsigned>(data.size()),
                  0U, 0U, 0U, 0U, name.size() + 1, 0U);
    archive += header;
    archive += name;
    archive += '\0';
    pad(archive);
    archive += data;
    pad(archive);
}

}  // namespace

Cpio& Cpio::add(const std::string& name, mode_t mode, const std::string& data, uid_t uid, gid_t gid) {
    member(archive, inode++, name, mode, data, uid, gid);
    return *this;
}

Cpio& Cpio::addLinked(const std::vector<std::string>& names, mode_t mode, const std::string& data, uid_t uid,
                      gid_t gid) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        member(archive, inode, names[i], mode, i + 1 == names.size() ? data : "", uid, gid,
               static_cast<unsigned>(names.size()));
    }
    ++inode;
    return *this;
}

std::string Cpio::bytes() const {
    std::string all = archive;
    member(all, 0, "TRAILER!!!", 0, "", 0, 0);
    return all;
}

}  // namespace test
