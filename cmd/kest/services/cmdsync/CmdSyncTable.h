#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <vector>

#include <libKEST/kestUtils.h>

#include "base/FOFileMgr.h"
#include "base/Mutex.h"

// The registered commands together with their file, cmdsync.local. Any thread may call.
//
// A change is written to the file before it counts, so the two agree. The result is 0, a message number
// or UNKNOWN_DESCRIPTOR; after a failure nothing has changed.
class CmdSyncTable {
public:
    static constexpr int UNKNOWN_DESCRIPTOR = 2;

    // Whether the client may change the entry. Asked under the table's lock, so that the descriptor cannot
    // change hands in between; an entry that it may not change is to it as one that is not there.
    using MayChange = std::function<bool(const qel::CmdSyncEntry&)>;
    static bool anybody(const qel::CmdSyncEntry&) { return true; }

    // Files the entry under the lowest free descriptor; only on success does `descriptor` take that.
    int insertCS(qel::CmdSyncEntry entry, int& descriptor);
    int saveCmdSync(int descriptor, int interimId, const MayChange& mayChange = anybody);
    int removeCS(int descriptor, const MayChange& mayChange = anybody);

    // In the order of their descriptors.
    std::vector<qel::CmdSyncEntry> entries() const;

    // Descriptors that were taken stay so: their clients may still be running.
    int readConfFile();

private:
    using Entries = std::map<int, qel::CmdSyncEntry>;

    int findNextDescriptor(int& descriptor) const;
    int checkKnown(int descriptor, const MayChange& mayChange) const;
    int put(const qel::CmdSyncEntry& entry);
    int updateConfFile(Entries next);
    bool addLine(const std::string& line);

    const FOFileMgr files{};

    mutable Mutex tableLock;
    Entries table;
    std::bitset<cmdsyncshare::DESCRIPTOR_COUNT> taken;
};
