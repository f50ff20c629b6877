#pragma once

#include <array>
#include <string>

#include "base/FOFileMgr.h"
#include "base/Mutex.h"
#include "propagation/FPropListType.h"
#include "propagation/lists/FileList.h"

namespace propagation {

inline constexpr std::array ALL_LISTS{PRIORITY_LIST, SYSTEM_LIST, USER_LIST};

// The three lists and the two files that they are filled from. Any thread may call. Results are 0 or a
// message number, and failures are logged.
class Lists {
public:
    // Null, after logging it, for a number that names no list.
    FileList* getFPList(FPropListType type);
    FileList& operator[](FPropListType type) { return lists.at(type); }

    // Replaces the system or the user list. Lines that are not periodic go to the priority list, which is
    // never emptied. What was read before a failure stays.
    int readConfigFile(FPropListType type);

    // Both change the user list and then replace its file, whole or not at all. What the file cannot hold
    // is refused, and changes nothing.
    int schedule(const std::string& path, int interval);
    int cancel(const std::string& path);

private:
    void addLine(FPropListType type, const std::string& line);
    int updateUsrConfigFile();

    FOFileMgr files;
    std::array<FileList, ALL_LISTS.size()> lists;
    Mutex listFilesMutex;  // Keeps a change to the user list and the writing of it together.
};

}  // namespace propagation
