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
        File,  // Anything that a walk sends.
        Directory,
        Link,        // Travels as the link, and is never followed. A socket is passed over like one.
        Unexamined,  // `error` says why.
    };

    // Also when the path leads through a link or a file: it names no object of its own any more.
    bool gone() const { return error == ENOENT || error == EACCES || error == ELOOP || error == ENOTDIR; }
    FileStamp stamp() const { return FileStamp::of(status); }

    Kind kind = Unexamined;
    int error = 0;
    struct stat status {};
};

// Walked from "/" without following any link (see PathWalk.h).
LocalFile examine(const std::string& path);

// Of a keyed file, which the HA-SRAM store reads and restores through its link: the daemon reads and writes
// as root, so it follows a user's link only into that user's own directory. Propagation follows none.
bool mayFollow(const struct stat& link, const struct stat& target);

// Visits every LocalFile::File below the directory, at any depth that a path can name, without entering a
// link. False, after logging why, if the directory itself cannot be opened.
bool forEachFileBelow(const std::string& directory, const std::function<void(const std::string&)>& visit);

}  // namespace propagation
