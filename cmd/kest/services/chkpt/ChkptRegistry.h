#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <platform/os/UniqueFd.h>

#include "base/FOFileMgr.h"
#include "base/Mutex.h"
#include "base/Trust.h"
#include "services/chkpt/ChkptList.h"

// The checkpoint list together with its file, chkpt.list. Any thread may call.
//
// A change is written to the file before it counts, so the two agree. The result is 0, a message number
// or Status::NoMemory; after a failure nothing has changed, and a number to be handed out is left alone.
//
// `caller` is who asks, as the door tells it. A client that is not the caller's to use gets
// INVALID_CHKPT_DESCRIPTOR_SID (logged), and nothing changes; a client or session that is not there is
// answered as it is for anybody.
class ChkptRegistry {
public:
    // A program among `daemonNames` runs only once, and so always gets its descriptor back.
    explicit ChkptRegistry(std::set<std::string> daemonNames) : daemons(std::move(daemonNames)) {
        files.keepChkptDirToTheDaemon();
    }

    // A program whose earlier process is gone gets that one's descriptor, with its sessions.
    int chkptInit(const std::string& cmd, const std::string& args, int& cd, const door_cred_t& caller);

    int chkptOpenDyn(int key, int priority, int cd, int& sd, const door_cred_t& caller);
    int chkptOpen(int sd, int cd, const door_cred_t& caller);

    // Both delete the data files. Having nothing to close is no failure.
    int chkptClose(int sd, int cd, const door_cred_t& caller);
    int chkptShutdown(int cd, const door_cred_t& caller);

    int getFileName(int sd, int cd, std::string& path, const door_cred_t& caller) const;

    // The name for the client to open, where the client finds a file of its owner's: the one that it wrote,
    // or one that is made for it now, empty and with the mode that says it was never written.
    int handOutFileName(int sd, int cd, std::string& path, const door_cred_t& caller) const;

    // The dynamic sessions of a client with that key and priority, in list order.
    int getDynamicSessions(int cd, int key, int priority, std::vector<int>& sessions,
                           const door_cred_t& caller) const;

    std::vector<ChkptRecord> records() const;

    int readChkptListFile();

private:
    template <class Change>
    int update(Change change);
    int updateChkptListFile(const ChkptList& next) const;
    void readOwnersFile(const qel::UniqueFd& file);
    qel::UniqueFd openOwnFile(const std::string& path) const;
    void adoptOwnersOfDataFiles();

    int refusal(const door_cred_t& caller, int cd, int sd) const;
    int nameOfSession(int sd, int cd, std::string& path, const door_cred_t& caller) const;
    static const ChkptRecord* findPredecessor(const ChkptList& records, const ChkptRecord& client,
                                              const door_cred_t& caller);
    int chooseDescriptor(ChkptRecord& client, const std::optional<ChkptRecord>& earlier, bool earlierGone,
                         const ChkptList& records, const door_cred_t& caller) const;
    int makeDataFile(const std::string& path, const std::optional<trust::CheckpointOwner>& owner) const;
    void removeDataFile(const ChkptRecord& record) const;
    bool daemonCheck(const std::string& name) const { return daemons.contains(name); }
    std::string pathOf(const ChkptRecord& record) const;

    const FOFileMgr files{};
    const std::string ownersPath = files.getChkptDir() + "/chkpt.owners";
    const std::set<std::string> daemons;

    mutable Mutex listLock;
    ChkptList list;
};
