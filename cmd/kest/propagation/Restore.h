#pragma once

#include <string>

namespace propagation {

// What a controller backup is read back as: members of a cpio archive (the "newc" format, which the
// backup command writes), each put at "/" and its own name.
//
// Users can write some of what is backed up, so the archive may hold a link and then a member below it,
// and the disk may hold a link where the archive has a directory. Each member is placed through the path
// walker (PathWalk.h): nothing is written through a link, of the archive or of the disk, and each member
// gets its own owner, group and mode and no more. A device is never made. What cannot be placed that way is
// left out, with a NOTICE, and the rest is restored.
enum RestoreResult {
    RESTORED = 0,
    SOME_LEFT_OUT = 1,
    ARCHIVE_UNREADABLE = 2,
};
RestoreResult restoreArchive(const std::string& archive);

}  // namespace propagation
