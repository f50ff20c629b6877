#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "services/hasram/Store.h"

// A file on its way from the disk to the RAMs and back. Root's links may lead anywhere, those of other users
// only to their own files.

namespace hasram {

// 0, FILE_OPEN_FAILED, or -1 for what is no regular file, cannot be read, or is too large to be stored.
int loadFile(const std::string& path, StoredFile& file);

// Replaces the content of the file, whole or not at all; its owner, group and mode stay. `named` is what
// lstat says of `path`. The owner makes the copy, and so has to hold a platform role or be one of
// `validUsers`. 0, -1, or the result of KESTExec.
int restoreFile(const std::string& path, const struct stat& named, std::string_view content,
                const std::vector<std::string>& validUsers);

}  // namespace hasram
