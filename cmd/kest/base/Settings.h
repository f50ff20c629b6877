#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// What kest.cf and the user-id list say. Intervals and hold times are in seconds, thresholds of space in KB.
struct Settings {
    unsigned i2NetTestInterval = 0;
    unsigned externalNetTestInterval = 0;
    unsigned clockTestInterval = 0;
    unsigned availDiskSpaceTestInterval = 0;
    unsigned availDiskSpaceThreshold = 0;
    unsigned availDiskSpaceHoldTime = 0;
    unsigned availSysMemoryTestInterval = 0;
    unsigned availSysMemoryThreshold = 0;
    unsigned availSysMemoryHoldTime = 0;
    unsigned consoleBusTestInterval = 0;
    unsigned healthMonitorInterval = 0;
    std::string sysDiskDeviceName;
    double badEXPCBPathMargin = 0;  // Per cent.
    unsigned failoverThreshold = 0;
    unsigned heartbeatInterval = 0;
    unsigned rpcTimeoutMilliseconds = 0;

    std::vector<std::string> validUsers;

    // Takes the values from the text of kest.cf; those that it does not give stay. False, after logging
    // it, at the first value that cannot be read: the values before that one are taken.
    bool readValues(std::string_view text);

    // The keywords that no text has given a value so far.
    std::vector<std::string_view> missingKeywords() const;

    // Replaces validUsers by the names in the text of the user-id list.
    void readUsers(std::string_view text);

private:
    std::set<std::string_view> given;
};
