#pragma once

#include <cstdint>
#include <list>
#include <string_view>

#include "base/Mutex.h"
#include "services/hasram/Mirror.h"

namespace hasram {

struct StoredFile {
    Bytes content;
    std::uint32_t mtime = 0;
};

// The records in the two RAMs. Any thread may call; calls are served one at a time.
//
// A result is 0, a message number, BAD_CHECKSUM, or Status::BadArgument for a size that no record can
// have. After a write that failed, a key has its old record, the new one or none, but never a mixture.
// The RAMs are the main's, from its becoming that until it has handed over; others get KEST_INVALID_ROLE.
class Store {
public:
    static constexpr int BAD_CHECKSUM = -1;

    // `machine` must outlive the store.
    Store(Boards& machine, int localBoard) : boards(machine), mirror(machine, localBoard) {}

    // A spare only looks whether one of the RAMs is signed.
    int initSram(qel::YesNo full);

    // `length` must be the one that was written.
    int hasramRead(int key, unsigned length, Bytes& data);
    int hasramWrite(int key, std::string_view data);
    int hasramOpen(int key, hasramshare::Chkpt_State& state);
    void hasramClose(int key);

    // INVALID_HASRAM_BLOCK_TYPE if no file is stored under the key.
    int readFile(int key, StoredFile& file);

    // HASRAM_FREE_BLOCKS_NOTAVAIL also if three other keys hold files.
    int writeFile(int key, const StoredFile& file);

    std::list<fmshare::FOHASRAMStatusEntry> status();

private:
    template <class Operation>
    int perform(Operation operation);

    bool isInCharge();
    bool bringInStep();
    int setUp(qel::YesNo full);
    int readRecord(int key, unsigned length, Bytes& data);
    int writeRecord(int key, std::string_view data, Tables next);
    int commit(int key, const Tables& next, std::vector<Transfer> transfers);

    Boards& boards;

    Mutex storeLock;
    Mirror mirror;
    Tables tables;
    Tables stored;  // As in the RAMs, which learn of a failed allocation only with the next change of tables.
};

}  // namespace hasram
