#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include <platform/os/UniqueFd.h>

// Whole files, temporary files, and replacing a file safely. Results are 0 or an errno value.

namespace qel {

// Letters and digits that nobody can guess.
std::string randomName();

int writeAll(int fd, std::string_view bytes);

// Appends what is left to read.
int readAll(int fd, std::string& bytes);

int readFile(const std::string& path, std::string& bytes);

// A new, empty file under an unpredictable name, removed again unless it is given another name.
class TempFile {
public:
    TempFile(const std::string& directory, std::string_view prefix, mode_t mode = 0600);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Why the file could not be made, or 0.
    int error() const { return creationError; }
    const std::string& path() const { return name; }
    int fd() const { return file.get(); }

    // Flushes the file and renames it: `target` holds its old content or all of the new, never a part.
    int moveTo(const std::string& target);

private:
    std::string name;
    UniqueFd file;
    int creationError = 0;
};

// Replaces `path` whole or not at all, through a temporary file beside it.
int replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// How the name of such a temporary file begins, and of the copy that a restore stages beside its target.
// Whether a name is one of those: a file that nobody has finished, and that is not to be sent anywhere.
inline constexpr std::string_view REPLACEMENT_PREFIX = ".new-";
inline constexpr std::string_view RESTORE_PREFIX = ".restored-";
bool isUnfinishedReplacement(std::string_view name);

// Keeps one who writes a file in place and those who copy it apart, until the descriptor is closed. Whoever
// can read the file can also hold this lock, so after `patience` the caller goes on without it. True if the
// lock is held.
enum class FileAccess { Reading, Writing };
bool lockUntilClosed(int fd, FileAccess access, std::chrono::microseconds patience = std::chrono::seconds(5));

}  // namespace qel
