#pragma once

#include <string>

namespace propagation {

// Moves a file that has arrived to `destination`, which then holds its old content or all of the new,
// also after a crash. `arrived` must lie where no other user can reach it. Missing directories are made,
// and a link on the way is followed only as mayFollow() allows. What another user has put at `destination`
// is moved aside first, with a log line. 0 or an errno value.
int placeFile(const std::string& arrived, const std::string& destination);

}  // namespace propagation
