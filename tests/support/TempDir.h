#pragma once

#include <string>
#include <string_view>

namespace test {

// A new directory that every user can enter, removed with all that is in it.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& parent);
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return root; }
    std::string operator/(std::string_view name) const { return root + "/" + std::string(name); }

    // Makes the file, and the directories above it; gives its path.
    std::string write(std::string_view name, std::string_view content) const;

private:
    std::string root;
};

// Empty if the file cannot be read.
std::string contentOf(const std::string& path);

}  // namespace test
