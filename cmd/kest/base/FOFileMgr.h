#pragma once

#include <string>

#include <platform/base/Paths.h>

// The names of the daemon's directories and files, fixed at construction. The directories must exist.
class FOFileMgr {
public:
    const std::string& getLocalDir() const { return localDir; }
    const std::string& getTmpDir() const { return tmpDir; }
    const std::string& getChkptDir() const { return chkptDir; }
    const std::string& getKestDir() const { return kestDir; }
    const std::string& getSysFP() const { return sysFP; }
    const std::string& getUsrFP() const { return usrFP; }
    const std::string& getCmdSyncLocal() const { return cmdSyncLocal; }
    const std::string& getChkptList() const { return chkptList; }
    const std::string& getStaleHASram() const { return staleHASram; }
    const std::string& getStaleQELData() const { return staleQELData; }
    const std::string& getKESTUIDsFile() const { return kestUIDsFile; }
    const std::string& getPCIBridgeFlagFile() const { return pciBridgeFlagFile; }
    const std::string& getLastPushRoom() const { return lastPushRoom; }

    // Removes all that is below the directory, following no link. 0, a message number, or the errno of
    // the first removal that failed, at which it stops.
    static int cleanUpDir(std::string path);

    // Gives the checkpoint directory the mode that lets only the daemon make or remove names in it, while
    // clients still reach their files by name. One of the previous version, which every user could write,
    // keeps its files.
    void keepChkptDirToTheDaemon() const;

    void cleanUpLocalDir() const;
    void cleanUpTmpDir() const;
    void cleanUpChkptDir() const;

private:
    static std::string data(const char* name) { return std::string(QEL_DATA) + name; }
    static std::string config(const char* name) { return std::string(QEL_CONFIG) + name; }

    std::string localDir = data("/.failover/local");  // This controller's own state; not propagated.
    std::string tmpDir = data("/.failover/tmp");      // Work files; root's alone.
    std::string chkptDir = data("/.failover/chkpt");
    std::string kestDir = data("/.failover/kest");  // The daemon's own propagated files.
    std::string sysFP = config("/kest_sys_datasync.cf");
    std::string usrFP = data("/.failover/kest/kest_usr_datasync.cf");
    std::string cmdSyncLocal = data("/.failover/local/cmdsync.local");
    std::string chkptList = data("/.failover/chkpt/chkpt.list");
    std::string staleHASram = data("/.failover/local/hasram.stale");
    std::string staleQELData = data("/.failover/local/qeldata.stale");
    std::string kestUIDsFile = config("/.kest_uids.cf");
    std::string pciBridgeFlagFile = data("/.failover/local/.scpost_status");  // The peer's self-test result.
    std::string lastPushRoom = data("/.failover/local/.lastPushRoom");  // Kept while MAIN for a failover.
};
