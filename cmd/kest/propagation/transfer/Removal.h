#pragma once

#include <string>

namespace propagation {

// The start of a shell script that the peer runs as root: it enters the directory of `path` from "/", one
// name at a time, following no link on the way, and what comes after it names the file by its own name
// alone. Where a directory on the way is missing or is a link, the file of that path is not there: the
// script ends at once, successfully or not as `noFile` says.
enum class NoFile { Done, Failure };
std::string walkOnPeer(const std::string& path, NoFile noFile);

// A shell script that removes one file, and succeeds if there is none.
std::string removalScript(const std::string& path);

}  // namespace propagation
