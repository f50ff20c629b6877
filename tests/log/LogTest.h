#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>
#include <libQOZ/ZULTunerManager.h>
#include <platform/base/Paths.h>

#include "support/TempDir.h"

namespace test {

using Lines = std::vector<std::string>;

inline Lines linesOf(const std::string& path) {
    std::istringstream content(contentOf(path));
    Lines lines;
    for (std::string line; std::getline(content, line);) lines.push_back(line);
    return lines;
}

// Without its heading.
inline std::string textOf(const std::string& line) { return line.substr(line.find("] ") + 2); }

inline Lines textsOf(const std::string& path) {
    Lines lines = linesOf(path);
    for (std::string& line : lines) line = textOf(line);
    return lines;
}

// As a C program logs.
template <class... Arguments>
void logFromC(int action, Severity_t severity, int number, Arguments... arguments) {
    pthread_mutex_lock(&msgPartsMutex);
    msgParts = {77, "caller.c", "", severity, 42, 0, 0};
    msgAction = action;
    logMsg(number, arguments...);
}

// Moves every path that the logger knows into a temporary directory.
class LogTest : public testing::Test {
protected:
    LogTest() {
        ZUL_DOOR = door.c_str();
        QEL_ADM = QEL_CONFIG = directory.path().c_str();
        ZULTunerManager::tuningFile = tuningFile.c_str();
        PLATFORM_MSGS = platformFile.c_str();
        DOMAIN_X_MSGS[DOMAIN] = domainFile.c_str();
        DOMAIN_X_CONS[DOMAIN] = consoleFile.c_str();
        qel::setClockSpeed(1000);
    }

    static constexpr auto DOMAIN = static_cast<qel::DomainID_t>(3);

    const TempDir directory;
    const std::string door = directory / "zul";
    const std::string platformFile = directory / "platform";
    const std::string domainFile = directory / "messages";
    const std::string consoleFile = directory / "console";
    const std::string output = directory / "output";
    const std::string tuningFile = directory / "zul_tuning";
};

}  // namespace test
