#include "propagation/transfer/WorkFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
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

// The number of at most `digits` digits in `base` that ends `text` after `marker`, which is then cut off.
std::optional<unsigned long long> takeLast(std::string_view& text, std::string_view marker, int base,
                                           std::size_t digits) {
    const std::size_t at = text.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(at + marker.size());
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (field.empty() || field.size() > digits || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    text.remove_suffix(text.size() - at);
    return value;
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

std::string withAttributes(const std::string& work, const Attributes& attributes) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", attributes.mode & ALLPERMS);
    return work + "_u" + std::to_string(attributes.owner) + "_g" + std::to_string(attributes.group) + "_m" +
           mode;
}

std::optional<Attributes> attributesIn(const std::string& work) {
    // The name ends in "_u<owner>_g<group>_m<mode>": read from its end.
    constexpr std::size_t longestId = 10;
    constexpr std::size_t longestMode = 4;
    std::string_view rest = work;
    const std::optional mode = takeLast(rest, "_m", 8, longestMode);
    const std::optional group = mode ? takeLast(rest, "_g", 10, longestId) : std::nullopt;
    const std::optional owner = group ? takeLast(rest, "_u", 10, longestId) : std::nullopt;
    constexpr unsigned long long noId = static_cast<uid_t>(-1);
    if (!owner || *owner >= noId || *group >= noId) return std::nullopt;
    return Attributes{static_cast<uid_t>(*owner), static_cast<gid_t>(*group),
                      static_cast<mode_t>(*mode & ALLPERMS)};
}

}  // namespace propagation
