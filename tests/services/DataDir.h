#pragma once

#include <filesystem>

#include <platform/base/Paths.h>

#include "support/TempDir.h"

namespace test {

// The daemon's directories, in a place of this test's own.
class DataDir : public TempDir {
public:
    DataDir() {
        QEL_DATA = path().c_str();
        for (const char* name : {"local", "tmp", "chkpt"}) {
            std::filesystem::create_directories(*this / ".failover/" + name);
        }
        std::filesystem::permissions(*this / ".failover/tmp", std::filesystem::perms::owner_all);
    }

    bool hasWorkFiles() const { return !std::filesystem::is_empty(*this / ".failover/tmp"); }
};

}  // namespace test
