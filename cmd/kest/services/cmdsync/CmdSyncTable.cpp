/*
 * Keeps command entries by descriptor, together with their file and the set of descriptors in use.
 * Inserting, saving, removing, listing and reloading each take the lock, and the helpers they call
 * rely on it being held. A change is made on a copy of the table, which updateConfFile writes out
 * and then puts in place of the old one. Insertion and removal touch the set of descriptors only
 * after that has succeeded, so a failed write leaves both as they were.
 */
#include "services/cmdsync/CmdSyncTable.h"

#include <mutex>

#include <libQOZ/Log.h>

#include "services/ListFile.h"

namespace {

template <class Work>
int allocating(Work work) {
    return qel::reportingAllocationFailure("FOCmdSync", MEM_ALLOC_FAILED, [&]() -> int { return work(); });
}

std::string lineOf(const qel::CmdSyncEntry& entry) {
    using std::to_string;
    return to_string(entry.uid) + ":" + to_string(entry.gid) + ":" + entry.command + ":" + entry.param + ":" +
           to_string(entry.interimId) + ":" + to_string(entry.descriptor);
}

// Parses the entry's own line and compares the result, so that a string which the format cannot
// carry is turned down before it gets into the file.
bool readsBack(const qel::CmdSyncEntry& entry) {
    const std::string line = lineOf(entry);
    qel::CmdSyncEntry read;
    return fitsOneLine(line) && qel::parseCmdSyncEntry(line, read) && read == entry;
}

void logInsertion(int descriptor) {
    QEL_LOG(Severity::Debug, "Inserting new chkpt descriptor:%d", descriptor);
}

}  // namespace

int CmdSyncTable::insertCS(qel::CmdSyncEntry entry, int& descriptor) {
    const std::scoped_lock lock(tableLock);
    // Works on the method's own copy of the entry, so the caller's number stays untouched if none
    // is free or the write fails.
    if (const int rc = findNextDescriptor(entry.descriptor)) return rc;
    logInsertion(entry.descriptor);
    if (const int rc = allocating([&] { return put(entry); })) return rc;
    taken.set(entry.descriptor);
    descriptor = entry.descriptor;
    return 0;
}

int CmdSyncTable::saveCmdSync(int descriptor, int interimId, const MayChange& mayChange) {
    const std::scoped_lock lock(tableLock);
    if (const int rc = checkKnown(descriptor, mayChange)) return rc;
    QEL_LOG(Severity::Debug, "Saving new interim id:%d \t\ton chkpt descriptor:%d", interimId, descriptor);
    return allocating([&] {
        // checkKnown has found the entry and the lock is still held, so at() cannot miss.
        qel::CmdSyncEntry entry = table.at(descriptor);
        entry.interimId = interimId;
        return put(entry);
    });
}

int CmdSyncTable::removeCS(int descriptor, const MayChange& mayChange) {
    const std::scoped_lock lock(tableLock);
    if (const int rc = checkKnown(descriptor, mayChange)) return rc;
    const int rc = allocating([&] {
        Entries next = table;
        next.erase(descriptor);
        return updateConfFile(std::move(next));
    });
    // While the entry remains in the table its number must stay taken, or insertCS could give it
    // out again and overwrite that entry.
    if (rc != 0) return rc;
    taken.reset(descriptor);
    QEL_LOG(Severity::Debug, "Chkpt descriptor:%d is now available", descriptor);
    return 0;
}

std::vector<qel::CmdSyncEntry> CmdSyncTable::entries() const {
    const std::scoped_lock lock(tableLock);
    std::vector<qel::CmdSyncEntry> all;
    all.reserve(table.size());
    for (const auto& [descriptor, entry] : table) all.push_back(entry);
    return all;
}

int CmdSyncTable::readConfFile() {
    const std::scoped_lock lock(tableLock);
    qel::LineReader file(files.getCmdSyncLocal());
    if (!file.opened()) {
        QEL_LOG(Severity::Debug, FILE_OPEN_FAILED, files.getCmdSyncLocal(), file.error());
        return FILE_OPEN_FAILED;
    }

    // Only the entries go; the marks in taken stay, so a number granted before the reload is not
    // granted anew even if the file lacks it.
    table.clear();
    return allocating([&] {
        return readListFile(file, "command synchronization local configuration ",
                            [this](const std::string& line) { return addLine(line); });
    });
}

int CmdSyncTable::findNextDescriptor(int& descriptor) const {
    // The lowest free number is chosen: with 0, 1 and 3 taken, this gives 2.
    for (descriptor = 0; descriptor < cmdsyncshare::DESCRIPTOR_COUNT; ++descriptor) {
        if (!taken.test(descriptor)) return 0;
    }
    QEL_LOG(Severity::Err, OUT_OF_CMDSYNC_DESCRIPTORS);
    return OUT_OF_CMDSYNC_DESCRIPTORS;
}

// An unknown descriptor and one that mayChange turns down get the same answer and the same log
// message, so the caller cannot tell them apart.
int CmdSyncTable::checkKnown(int descriptor, const MayChange& mayChange) const {
    const auto found = table.find(descriptor);
    if (found != table.end() && mayChange(found->second)) return 0;
    QEL_LOG(Severity::Err, CMDSYNC_CHKPT_DESCRIPTOR_NOT_FOUND, descriptor);
    return UNKNOWN_DESCRIPTOR;
}

int CmdSyncTable::put(const qel::CmdSyncEntry& entry) {
    if (!readsBack(entry)) {
        QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, lineOf(entry));
        return INVALID_STRING_FORMAT_FOUND;
    }
    Entries next = table;
    next[entry.descriptor] = entry;
    return updateConfFile(std::move(next));
}

int CmdSyncTable::updateConfFile(Entries next) {
    std::string lines;
    for (const auto& [descriptor, entry] : next) lines += lineOf(entry) + "\n";
    const int rc = writeListFile(files.getCmdSyncLocal(), files.getTmpDir(), lines,
                                 "Failed to copy the tmp file:%s \tto file:%s");
    if (rc == 0) table = std::move(next);
    return rc;
}

bool CmdSyncTable::addLine(const std::string& line) {
    qel::CmdSyncEntry entry;
    if (!qel::parseCmdSyncEntry(line, entry)) return false;
    if (entry.descriptor < 0 || entry.descriptor >= cmdsyncshare::DESCRIPTOR_COUNT) return false;
    // Its missing fields are written out next time, and a line that grows too long hides all after it.
    if (!fitsOneLine(lineOf(entry))) return false;
    logInsertion(entry.descriptor);
    taken.set(entry.descriptor);
    // Of two lines with the same descriptor, the later one wins.
    table[entry.descriptor] = entry;
    return true;
}
