#pragma once

#include <string>

namespace propagation {

// A shell script that removes one file, and succeeds if there is none. The peer runs it as root, so it
// follows no link on the way: the file of that path is not there.
std::string removalScript(const std::string& path);

}  // namespace propagation
