#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <platform/base/Files.h>

namespace qel {
namespace {

constexpr std::size_t RANDOM_NAME_LENGTH = 16;

}  // namespace

std::string randomName() {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    std::array<unsigned char, RANDOM_NAME_LENGTH> random{};
    arc4random_buf(random.data(), random.size());
    std::string name;
    for (const unsigned char byte : random) name += alphabet[byte % alphabet.size()];
    return name;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(::write(fd, bytes.data(), bytes.size()));
        if (written < 0) return errno;
        bytes.remove_prefix(written);
    }
    return 0;
}

int readAll(int fd, std::string& bytes) {
    std::array<char, 16384> buffer;
    while (true) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(fd, buffer.data(), buffer.size()));
        if (count <= 0) return count == 0 ? 0 : errno;
        bytes.append(buffer.data(), count);
    }
}

int readFile(const std::string& path, std::string& bytes) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return errno;
    bytes.clear();
    return readAll(file.get(), bytes);
}

TempFile::TempFile(const std::string& directory, std::string_view prefix, mode_t mode)
    : name(directory + "/" + std::string(prefix) + randomName()),
      file(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode)) {
    if (!file || ::fchmod(file.get(), mode) != 0) creationError = errno;
}

TempFile::~TempFile() {
    const int error = errno;
    if (file) ::unlink(name.c_str());
    errno = error;
}

int TempFile::moveTo(const std::string& target) {
    if (creationError != 0) return creationError;
    if (::fsync(file.get()) != 0 || std::rename(name.c_str(), target.c_str()) != 0) return errno;
    file.reset();
    return 0;
}

int replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    TempFile next(directory.empty() ? "." : directory.string(), REPLACEMENT_PREFIX, mode);
    if (next.error() != 0) return next.error();
    if (const int error = writeAll(next.fd(), bytes)) return error;
    return next.moveTo(path);
}

bool isUnfinishedReplacement(std::string_view name) {
    return std::ranges::any_of(std::array{REPLACEMENT_PREFIX, RESTORE_PREFIX}, [&](std::string_view prefix) {
        return name.starts_with(prefix) && name.size() == prefix.size() + RANDOM_NAME_LENGTH;
    });
}

bool lockUntilClosed(int fd, FileAccess access, std::chrono::microseconds patience) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + patience;
    const int operation = (access == FileAccess::Reading ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (::flock(fd, operation) != 0) {
        if (errno != EWOULDBLOCK || steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

}  // namespace qel
