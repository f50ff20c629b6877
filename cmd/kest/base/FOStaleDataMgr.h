#pragma once

#include "base/FOFileMgr.h"

// Two empty files whose presence says, across restarts, that the propagated files or the HA-SRAM's
// copies may be out of date. Creating and removing give 0, or -1 after logging why.
class FOStaleDataMgr : public FOFileMgr {
public:
    int createQELDataFile() const { return create(getStaleQELData()); }
    int removeQELDataFile() const { return remove(getStaleQELData()); }
    bool doesQELDataFileExist() const { return exists(getStaleQELData()); }

    int createHASramFile() const { return create(getStaleHASram()); }
    int removeHASramFile() const { return remove(getStaleHASram()); }
    bool doesHASramFileExist() const { return exists(getStaleHASram()); }

private:
    static int create(const std::string& marker);
    static int remove(const std::string& marker);
    static bool exists(const std::string& marker);
};
