#pragma once

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>

#include <platform/base/Paths.h>

#include "base/FOFileMgr.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace test {

// A temporary directory as the controller's data and configuration directory.
class DataDirectory {
public:
    DataDirectory() {
        QEL_DATA = QEL_CONFIG = root.path().c_str();
        for (const char* name : {".failover/tmp", ".failover/kest", ".failover/chkpt"}) {
            std::filesystem::create_directories(root / name);
        }
        ::chmod((root / ".failover/tmp").c_str(), 0700);  // As on a controller.
    }

    TempDir root;
};

inline void setTime(const std::string& path, std::time_t seconds, long nanoseconds = 0) {
    const std::array<timespec, 2> times{{{seconds, nanoseconds}, {seconds, nanoseconds}}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace test
