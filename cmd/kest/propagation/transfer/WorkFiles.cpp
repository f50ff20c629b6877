#include "propagation/transfer/WorkFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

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

const std::regex ATTRIBUTES_AT_END("_u([0-9]{1,10})_g([0-9]{1,10})_m([0-7]{1,4})$");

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

std::string withAttributes(const std::string& work, const Attributes& attributes) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", attributes.mode & ALLPERMS);
    return work + "_u" + std::to_string(attributes.owner) + "_g" + std::to_string(attributes.group) + "_m" +
           mode;
}

std::optional<Attributes> attributesIn(const std::string& work) {
    std::smatch found;
    if (!std::regex_search(work, found, ATTRIBUTES_AT_END)) return std::nullopt;
    const auto number = [&](int field, int base) { return std::stoull(found[field].str(), nullptr, base); };
    const unsigned long long owner = number(1, 10);
    const unsigned long long group = number(2, 10);
    constexpr unsigned long long noId = static_cast<uid_t>(-1);
    if (owner >= noId || group >= noId) return std::nullopt;
    return Attributes{static_cast<uid_t>(owner), static_cast<gid_t>(group),
                      static_cast<mode_t>(number(3, 8) & ALLPERMS)};
}

}  // namespace propagation
