#include "services/hasram/Store.h"

#include <algorithm>
#include <mutex>

#include <libQOZ/Log.h>
#include <platform/base/Status.h>

#include "base/Role.h"

namespace hasram {
namespace {

std::uint32_t generateChkSum(std::string_view data) {
    std::uint32_t sum = 0;
    for (const unsigned char byte : data) sum += byte;
    return sum;
}

bool verifyChkSum(std::string_view record) {
    const std::size_t length = record.size() - WORD_SIZE;
    return generateChkSum(record.substr(0, length)) == wordAt(record, length);
}

int checkKey(int key) {
    if (isKey(key)) return 0;
    QEL_LOG(Severity::Warning, INVALID_HASRAM_KEY, key);
    return INVALID_HASRAM_KEY;
}

int noRecord() {
    QEL_LOG(Severity::Err, INVALID_HASRAM_BLOCK_TYPE, BLOCK_TYPE_UNKNOWN);
    return INVALID_HASRAM_BLOCK_TYPE;
}

int noTables() {
    QEL_LOG(Severity::Notice, KEST_BOTH_CSBS_INACCESSIBLE, "read data keys");
    return KEST_BOTH_CSBS_INACCESSIBLE;
}

int noRoom() {
    QEL_LOG(Severity::Err, HASRAM_FREE_BLOCKS_NOTAVAIL);
    return HASRAM_FREE_BLOCKS_NOTAVAIL;
}

int badChecksum() {
    QEL_LOG(Severity::Err, "bad checksum");
    return Store::BAD_CHECKSUM;
}

}  // namespace

// No event announces a RAM that missed a write or was without power for a moment, so every operation
// sees to it that both are in step, also when it has just found that they are not.
template <class Operation>
int Store::perform(Operation operation) {
    const std::scoped_lock lock(storeLock);
    if (!isInCharge()) return KEST_INVALID_ROLE;

    return qel::reportingAllocationFailure("FOHASram", MEM_ALLOC_FAILED, [&]() -> int {
        if (!bringInStep()) return noTables();
        const int rc = operation();
        if (mirror.wantsSetUp()) setUp(qel::NO);
        return rc;
    });
}

// Whether a copy is in step now. The store lock is held.
bool Store::bringInStep() {
    if (mirror.wantsSetUp()) setUp(qel::NO);
    return mirror.isSetUp();
}

bool Store::isInCharge() {
    const qel::RoleType role = boards.getRole();
    if (hasOrTakesMainRole(role)) return true;
    // A main that has just given up its role stores the last changed files before the spare takes over.
    if (role == qel::UNKNOWN_ROLE && mirror.isSetUp()) return true;
    mirror.forget();
    return false;
}

int Store::initSram(qel::YesNo full) {
    const std::scoped_lock lock(storeLock);
    const qel::RoleType role = boards.getRole();

    // Until a takeover is complete, the old main may have been writing.
    if (role != qel::MAIN) mirror.forget();

    if (role == qel::UNKNOWN_ROLE) {
        QEL_LOG(Severity::Info, "Incorrect role for this method");
        return KEST_INVALID_ROLE;
    }
    if (role != qel::SPARE) return setUp(full);

    const auto isSigned = [](const fmshare::FOHASRAMStatusEntry& ram) { return ram.result == qel::PASS; };
    return std::ranges::any_of(mirror.status(false), isSigned) ? 0 : KEST_BOTH_CSBS_INACCESSIBLE;
}

int Store::setUp(qel::YesNo full) {
    const int rc = full == qel::YES ? mirror.format(stored) : mirror.setupSram(stored);
    if (rc == 0) tables = stored;
    return rc;
}

int Store::hasramRead(int key, unsigned length, Bytes& data) {
    if (const int rc = checkKey(key)) return rc;
    if (length > MAX_DATA_SIZE) return Status::BadArgument;
    return perform([&] { return readRecord(key, length, data); });
}

int Store::hasramWrite(int key, std::string_view data) {
    if (const int rc = checkKey(key)) return rc;
    if (data.size() > MAX_DATA_SIZE) return Status::BadArgument;
    return perform([&] { return writeRecord(key, data, tables); });
}

// The state of a key is this controller's own, and so is given whether a RAM can be reached or not.
int Store::hasramOpen(int key, hasramshare::Chkpt_State& state) {
    if (!isKey(key)) return INVALID_HASRAM_KEY;
    const std::scoped_lock lock(storeLock);
    state = static_cast<hasramshare::Chkpt_State>(tables.getKeyBlock(key).state);
    return 0;
}

// Closed in memory also when no RAM takes it, so that the key's next open and first write know.
void Store::hasramClose(int key) {
    if (!isKey(key)) return;
    const std::scoped_lock lock(storeLock);
    const int rc = qel::reportingAllocationFailure("FOHASram", MEM_ALLOC_FAILED, [&] {
        const bool reachable = isInCharge() && bringInStep();
        if (tables.getKeyBlock(key).type == BLOCK_TYPE_UNKNOWN) noRecord();
        Tables next = tables;
        next.freeBlocks(key);
        const int written = reachable ? commit(key, next, {}) : KEST_BOTH_CSBS_INACCESSIBLE;
        tables = next;
        return written;
    });
    if (rc != 0) QEL_LOG(Severity::Err, KEST_BOTH_CSBS_INACCESSIBLE, "write data keys");
}

int Store::readFile(int key, StoredFile& file) {
    if (const int rc = checkKey(key)) return rc;
    return perform([&] {
        const std::optional<unsigned> size = tables.getFileSize(key);
        if (!size) return noRecord();
        if (const int rc = readRecord(key, *size + WORD_SIZE, file.content)) return rc;
        file.mtime = wordAt(file.content, *size);
        file.content.resize(*size);
        return 0;
    });
}

int Store::writeFile(int key, const StoredFile& file) {
    if (const int rc = checkKey(key)) return rc;
    if (file.content.empty()) return Status::BadArgument;
    if (file.content.size() > MAX_FILE_SIZE) return noRoom();
    return perform([&] {
        Tables next = tables;
        if (!next.updateFileSize({key, static_cast<unsigned>(file.content.size())})) return noRoom();
        return writeRecord(key, file.content + wordBytes(file.mtime), next);
    });
}

std::list<fmshare::FOHASRAMStatusEntry> Store::status() {
    const std::scoped_lock lock(storeLock);
    return mirror.status(isInCharge());
}

int Store::readRecord(int key, unsigned length, Bytes& data) {
    if (tables.getKeyBlock(key).type == BLOCK_TYPE_UNKNOWN) return noRecord();
    const std::vector<Extent> blocks = tables.mapBlocksToICKey(key, length + WORD_SIZE);
    if (blocks.empty()) return badChecksum();

    Bytes record;
    if (const int rc = mirror.sramRead(blocks, record)) return rc;
    if (!verifyChkSum(record)) return badChecksum();
    record.resize(length);
    data = std::move(record);
    return 0;
}

int Store::writeRecord(int key, std::string_view data, Tables next) {
    const Bytes record = Bytes(data) + wordBytes(generateChkSum(data));
    if (!next.keyDataSizeCheck(key, record.size())) {
        // The key loses its blocks, but no file header is to promise what was not stored.
        tables.keyDataSizeCheck(key, record.size());
        return noRoom();
    }

    std::vector<Transfer> blocks;
    std::size_t done = 0;
    for (const Extent& block : next.mapBlocksToICKey(key, record.size())) {
        blocks.push_back({block.offset, record.substr(done, block.size)});
        done += block.size;
    }
    return commit(key, next, std::move(blocks));
}

// Writes the tables, if `next` changes them, and then `transfers`.
int Store::commit(int key, const Tables& next, std::vector<Transfer> transfers) {
    if (next == tables) return mirror.sramWrite(key, transfers);

    const std::vector<Transfer> changes = next.changesSince(stored);
    transfers.insert(transfers.begin(), changes.begin(), changes.end());
    const int rc = mirror.sramWrite(key, transfers);
    if (rc == 0) tables = stored = next;
    return rc;
}

}  // namespace hasram
