#include "propagation/transfer/WorkFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <platform/base/Files.h>

namespace propagation {
namespace {

bool isHarmless(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string hintAt(const std::string& file) {
    constexpr std::size_t longestHint = 32;
    std::string hint = file.substr(file.rfind('/') + 1, longestHint);
    std::ranges::replace_if(hint, std::not_fn(isHarmless), '_');
    return hint;
}

}  // namespace

WorkPath::WorkPath(const std::string& tmpDir, const std::string& file)
    : name(tmpDir + "/" + hintAt(file) + "_" + qel::randomName()) {}

WorkPath::~WorkPath() {
    // A user may own what lies here, and must not lead root through a tree that changes under it.
    struct stat found {};
    if (::unlink(name.c_str()) == 0 || ::lstat(name.c_str(), &found) != 0) return;
    std::error_code ignored;
    if (found.st_uid == ::geteuid()) std::filesystem::remove_all(name, ignored);
}

bool WorkPath::makePrivateDirectory() const { return ::mkdir(name.c_str(), S_IRWXU) == 0; }

bool isWorkPath(const std::string& tmpDir, const std::string& path) {
    const std::filesystem::path candidate(path);
    return candidate.parent_path() == tmpDir && candidate.has_filename();
}

}  // namespace propagation
