#pragma once

#include <string>

namespace propagation {

// A shell script that removes one file, and succeeds if there is none. The peer runs it as root, so it
// fails at a link on the way that mayFollow() would not allow.
std::string removalScript(const std::string& path);

}  // namespace propagation
