/*
 * Makes, removes and looks for marker files, whose presence alone carries the information.
 */
#include "base/FOStaleDataMgr.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <libQOZ/Log.h>
#include <platform/os/UniqueFd.h>

int FOStaleDataMgr::create(const std::string& marker) {
    // An existing marker is emptied and counts as success; the descriptor is closed at once.
    if (qel::UniqueFd(open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))) return 0;
    QEL_LOG(Severity::Err, FILE_CREAT_FAILED, marker, errno);
    return -1;
}

int FOStaleDataMgr::remove(const std::string& marker) {
    // A marker that is already absent is a failure here.
    if (unlink(marker.c_str()) == 0) return 0;
    QEL_LOG(Severity::Err, FILE_UNLINK_FAILED, marker, errno);
    return -1;
}

bool FOStaleDataMgr::exists(const std::string& marker) {
    struct stat status {};
    return stat(marker.c_str(), &status) == 0;
}
