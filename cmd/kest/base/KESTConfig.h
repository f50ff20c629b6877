#pragma once

#include <sys/time.h>

#include <string>
#include <vector>

#include "base/Mutex.h"
#include "base/Settings.h"

extern const char* fmCfgFileName;

// Keeps the reading of the configuration files and the getters apart.
class FileLock {
public:
    FileLock() { cfgFileMutex.lock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { cfgFileMutex.unlock(); }

private:
    static Mutex cfgFileMutex;
};

// The daemon's configuration. Any thread may use it; a re-read never changes what a caller already holds.
class KESTConfig {
public:
    // Waits as long as it takes for tork and rusk. Ends the process if kest.cf is bad or incomplete, or if
    // either daemon refuses.
    KESTConfig();
    KESTConfig(const KESTConfig&) = delete;
    KESTConfig& operator=(const KESTConfig&) = delete;

    // Reads kest.cf and then the user-id list. 0, or -1 after logging the error; settings read before
    // the error have their new values, the others their old ones.
    int readTheFile();

    unsigned getI2NetTestInterval() const { return get(&Settings::i2NetTestInterval); }
    unsigned getExternalNetTestInterval() const { return get(&Settings::externalNetTestInterval); }
    unsigned getClockTestInterval() const { return get(&Settings::clockTestInterval); }
    unsigned getAvailDiskSpaceTestInterval() const { return get(&Settings::availDiskSpaceTestInterval); }
    unsigned getAvailDiskSpaceThreshold() const { return get(&Settings::availDiskSpaceThreshold); }
    unsigned getAvailDiskSpaceHoldTime() const { return get(&Settings::availDiskSpaceHoldTime); }
    unsigned getAvailSysMemoryTestInterval() const { return get(&Settings::availSysMemoryTestInterval); }
    unsigned getAvailSysMemoryThreshold() const { return get(&Settings::availSysMemoryThreshold); }
    unsigned getAvailSysMemoryHoldTime() const { return get(&Settings::availSysMemoryHoldTime); }
    unsigned getConsoleBusTestInterval() const { return get(&Settings::consoleBusTestInterval); }
    unsigned getHealthMonitorInterval() const { return get(&Settings::healthMonitorInterval); }
    unsigned getFailoverThreshold() const { return get(&Settings::failoverThreshold); }
    unsigned getHeartbeatInterval() const { return get(&Settings::heartbeatInterval); }
    unsigned getBadEXPCBPathMargin() const {
        return static_cast<unsigned>(get(&Settings::badEXPCBPathMargin));
    }
    std::string getSysDiskDeviceName() const { return get(&Settings::sysDiskDeviceName); }

    // Never empty: without any name it holds one empty name.
    std::vector<std::string> getFailoverValidUIDs() const { return get(&Settings::validUsers); }

    // Valid until the calling thread asks again.
    const timeval* getFailoverRPCTimeout() const;

    const char* getLocalSCI2NetIPAddr() const { return localSCI2NetIPAddr.c_str(); }
    const char* getRemoteSCI2NetIPAddr() const { return remoteSCI2NetIPAddr.c_str(); }
    unsigned char getLocalSCNum() const { return localSCNum; }

private:
    template <class Value>
    Value get(Value Settings::*setting) const {
        const FileLock lock;
        return settings.*setting;
    }

    bool readSettings();
    bool readUserList();

    Settings settings;
    unsigned char localSCNum = 0;
    std::string localSCI2NetIPAddr;
    std::string remoteSCI2NetIPAddr;
};
