#pragma once

#include <bitset>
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

    // Files the entry under the lowest free descriptor; only on success does `descriptor` take that.
    int insertCS(qel::CmdSyncEntry entry, int& descriptor);
    int saveCmdSync(int descriptor, int interimId);
    int removeCS(int descriptor);

    // In the order of their descriptors.
    std::vector<qel::CmdSyncEntry> entries() const;

    // Descriptors that were taken stay so: their clients may still be running.
    int readConfFile();

private:
    using Entries = std::map<int, qel::CmdSyncEntry>;

    int findNextDescriptor(int& descriptor) const;
    int checkKnown(int descriptor) const;
    int put(const qel::CmdSyncEntry& entry);
    int updateConfFile(Entries next);
    bool addLine(const std::string& line);

    const FOFileMgr files{};

    mutable Mutex tableLock;
    Entries table;
    std::bitset<cmdsyncshare::DESCRIPTOR_COUNT> taken;
};
