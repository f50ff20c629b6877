#include "support/TempDir.h"

#include <filesystem>
#include <fstream>

#include <platform/base/Files.h>

namespace fs = std::filesystem;

namespace test {

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const std::string& parent) : root(parent + "/kest-test-" + qel::randomName()) {
    fs::create_directory(root);
    fs::permissions(root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view content) const {
    const fs::path file = *this / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string contentOf(const std::string& path) {
    std::string content;
    qel::readFile(path, content);
    return content;
}

}  // namespace test
