#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/FOFileMgr.h"
#include "base/Mutex.h"
#include "services/chkpt/ChkptList.h"

// The checkpoint list together with its file, chkpt.list. Any thread may call.
//
// A change is written to the file before it counts, so the two agree. The result is 0, a message number
// or Status::NoMemory; after a failure nothing has changed, and a number to be handed out is left alone.
class ChkptRegistry {
public:
    // A program among `daemonNames` runs only once, and so always gets its descriptor back.
    explicit ChkptRegistry(std::set<std::string> daemonNames) : daemons(std::move(daemonNames)) {}

    // A program whose earlier process is gone gets that one's descriptor, with its sessions.
    int chkptInit(const std::string& cmd, const std::string& args, int& cd, long pid);

    int chkptOpenDyn(int key, int priority, int cd, int& sd);
    int chkptOpen(int sd, int cd);

    // Both delete the data files. Having nothing to close is no failure.
    int chkptClose(int sd, int cd);
    int chkptShutdown(int cd);

    int getFileName(int sd, int cd, std::string& path) const;
    std::vector<ChkptRecord> records() const;

    int readChkptListFile();

private:
    template <class Change>
    int update(Change change);
    int updateChkptListFile(const ChkptList& next) const;

    int chooseDescriptor(ChkptRecord& client) const;
    bool daemonCheck(const std::string& name) const { return daemons.contains(name); }
    std::string pathOf(const ChkptRecord& record) const;

    const FOFileMgr files{};
    const std::set<std::string> daemons;

    mutable Mutex listLock;
    ChkptList list;
};
