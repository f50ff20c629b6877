#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "propagation/lists/FileProp.h"

namespace propagation {

// What a walk finds at a path.
struct LocalFile {
    enum Kind {
        File,        // Anything that a walk sends.
        Directory,   // Also a link to one, if it may be followed.
        Link,        // Any other link. A socket is passed over in the same way.
        Unexamined,  // `error` says why.
    };

    bool gone() const { return error == ENOENT || error == EACCES; }
    FileStamp stamp() const { return FileStamp::of(status); }

    Kind kind = Unexamined;
    int error = 0;
    bool throughLink = false;
    struct stat status {};
};

LocalFile examine(const std::string& path);

// The daemon reads and writes as root, so it follows a user's link only into that user's own directory.
bool mayFollow(const struct stat& link, const struct stat& target);

// Visits every LocalFile::File below the directory, at any depth. False, after logging why, if the
// directory itself cannot be opened.
bool forEachFileBelow(const std::string& directory, const std::function<void(const std::string&)>& visit);

}  // namespace propagation
