/*
 * Keeps small records and whole files in the RAMs of the two boards, through a store built over
 * them. Door calls pass admit(), which wants the right role, a powered board and a finished
 * initSram(), then serve() and a handler that checks its arguments and hands over to the store.
 * The daemon's own code calls writeFile() and syncHASramFile() directly, without that role check.
 * initSram() has to succeed once before records or files can be used.
 */
#include "services/FOHASram.h"

#include <sys/stat.h>

#include <libKEST/CmdSyncProxy.h>
#include <libKEST/Services.h>
#include <libQOZ/Log.h>
#include <platform/base/PathWalk.h>
#include <platform/proxies/Hardware.h>
#include <platform/proxies/SCCSRProxy.h>

#include "base/Globals.h"
#include "base/ServiceReply.h"
#include "base/Trust.h"
#include "propagation/FOI2Net.h"
#include "services/Marshalling.h"
#include "services/hasram/KeyedFile.h"
#include "services/hasram/Store.h"

namespace {

constexpr const char* OWNER = "FOHASram";
// Tells a direct caller of a failure for which there is no message number to pass on.
constexpr int FAILED = -1;

// The number picks this controller's board, so one outside 0 to SC_COUNT - 1 is treated like a
// failed read. It is thrown as a plain int because a handler for int does not catch an enumerator.
int controllerNumber() {
    unsigned char number = 0;
    if (SCCSRProxy(TorkObject::LocalController, TORK_DOOR).getSCNum(number) != 0 || number >= qel::SC_COUNT) {
        throw static_cast<int>(ERROR_GETTING_SC_NUMBER);
    }
    return number;
}

// Bounds the length before a buffer is made from it. Zero is refused and MAX_DATA_SIZE itself is
// accepted; a negative number from a client arrives as a huge unsigned one and is refused too.
int readKeyAndLength(int& key, unsigned& length) {
    if (const int rc = readParams(key, length)) return rc;
    return length > 0 && length <= hasram::MAX_DATA_SIZE ? 0 : Status::BadArgument;
}

// A keyed file's record is the file's bytes, and the next takeover writes it into the file, so only one who
// may read the file reads it, and only one who may write the file writes or erases it.
template <class May>
int checkCaller(int key, May may) {
    return trust::withCaller([&](const trust::Caller& caller) {
        if (may(caller, pI2Net->keyedFiles(key))) return 0;
        QEL_LOG(Severity::Warning, INVALID_HASRAM_KEY, key);
        return static_cast<int>(INVALID_HASRAM_KEY);
    });
}

// The record and its file header reach the RAMs in one write, which gives the result of writing the header;
// a file that the store takes no write for is -1.
int resultOfStoring(int rc) {
    // These two numbers say that the RAMs could not be written and are kept for the caller. Other
    // failures become -1, and 0 stays 0.
    const bool writeFailed = rc == ERROR_ACCESSING_CSB_SRAM || rc == KEST_BOTH_CSBS_INACCESSIBLE;
    return rc == 0 || writeFailed ? rc : FAILED;
}

bool fetchValidUsers(std::vector<std::string>& users) {
    try {
        int extCode = 0;
        if (CmdSyncProxy(KEST_DOOR).getValidUIDs(users, extCode) == CLI_SUCCESS) return true;
    } catch (QELCLIErrCode) {
        // The proxy has logged why it could not be bound.
    }
    QEL_LOG(Severity::Info, "getValidUIDs() failed");
    return false;
}

}  // namespace

FOHASram::FOHASram() {
    // Fetched outside the allocation guard, so that its own number reaches whoever constructs the
    // service.
    const int localBoard = controllerNumber();
    const int rc = qel::reportingAllocationFailure(OWNER, MEM_ALLOC_FAILED, [&] {
        boards = hasram::boardsOfThisMachine();
        // The store works on the boards by reference, so they are made first. They are also
        // declared first in the class, which makes the store go before them on destruction.
        store = std::make_unique<hasram::Store>(*boards, localBoard);
        return 0;
    });
    if (rc != 0) throw int{rc};
}

FOHASram::~FOHASram() = default;

int FOHASram::initSram(qel::YesNo full) {
    const int rc = store->initSram(full);
    // Set on success and not cleared by a later failure, so service goes on once a RAM has been
    // usable.
    if (rc == 0) sramInitialized = true;
    return rc;
}

bool FOHASram::isInitialized() const {
    if (sramInitialized) return true;
    QEL_LOG(Severity::Notice, "HASRAM has not been initialized");
    return false;
}

int FOHASram::writeFile(hasramshare::HASramKey key, const char* path) {
    if (!isInitialized()) return FAILED;
    return qel::reportingAllocationFailure(OWNER, MEM_ALLOC_FAILED, [&] {
        hasram::StoredFile file;
        // The file is read completely before the store is touched; if it cannot be loaded, the
        // stored copy stays as it was.
        if (const int rc = hasram::loadFile(path, file)) return rc;
        return resultOfStoring(store->writeFile(key, file));
    });
}

int FOHASram::syncHASramFile(hasramshare::HASramKey key, const char* path, qel::YesNo restore) {
    QEL_LOG(Severity::Debug, "In FOHASram::syncHASramFile");
    // Nothing to compare with yet counts as success here, whereas writeFile() answers -1 in the
    // same state.
    if (!isInitialized()) return 0;

    struct stat named {};
    // The file has to exist even when it is to be restored, since its modification time decides
    // the direction.
    if (qel::statWalked(path, named) != 0) return STAT_FAILED;
    hasram::StoredFile stored;
    if (const int rc = store->readFile(key, stored)) return rc;

    // With the file at 200 and the copy at 100, the file is stored. With 100 against 200 the copy
    // is restored if `restore` is YES, otherwise nothing happens. Equal times need no work.
    if (named.st_mtime > stored.mtime) return writeFile(key, path);
    if (named.st_mtime == stored.mtime || restore == qel::NO) return 0;

    std::vector<std::string> users;
    // Without the list of users the file is left as it is and the answer is -1.
    return fetchValidUsers(users) ? hasram::restoreFile(path, named, stored.content, users) : FAILED;
}

void FOHASram::getSRAMStatus(std::list<fmshare::FOHASRAMStatusEntry>& list) {
    // Does not ask whether initSram() has succeeded, so the state can also be shown before that.
    list.splice(list.end(), store->status());
}

void FOHASram::methodDispatch() {
    const unsigned method = getMethodID();
    Outcome outcome = admit(method);
    // serve() takes whatever is left over for Close, so larger numbers must be stopped here.
    if (method > HASramMethod::Close) outcome = CLI_NO_SUCH_METHOD;
    if (outcome.succeeded()) {
        outcome = qel::reportingAllocationFailure(OWNER, CLI_NO_MEMORY, [&] { return serve(method); });
    }
    // The client of Open reads a state number before the status word, and -1 stands for no state.
    if (!outcome.succeeded() && method == HASramMethod::Open) setReturn(-1);
    sendReply(*this, outcome);
}

Outcome FOHASram::admit(unsigned method) {
    const qel::RoleType role = boards->getRole();
    if (role != qel::MAIN && role != qel::BECOMING_MAIN) {
        QEL_LOG(Severity::Info, KEST_INVALID_ROLE, method, "");
        return CLI_NOT_READY;
    }
    // One powered board is enough; the call is refused only when both are off.
    if (!boards->isCSBOn(0) && !boards->isCSBOn(1)) return CLI_NO_CSB_POWERED;
    return isInitialized() ? CLI_SUCCESS : CLI_NOT_READY;
}

Outcome FOHASram::serve(unsigned method) {
    switch (method) {
        case HASramMethod::Read: return hasramRead();
        case HASramMethod::Write: return hasramWrite();
        case HASramMethod::Open: return hasramOpen();
        default: return hasramClose();
    }
}

Outcome FOHASram::hasramRead() {
    int key = 0;
    unsigned length = 0;
    if (const int rc = readKeyAndLength(key, length)) return rc;
    if (const int rc = checkCaller(key, trust::mayReadKeyOf)) return rc;
    hasram::Bytes data;
    if (const int rc = store->hasramRead(key, length, data)) return rc;
    // Sends exactly the length asked for, so a successful read by the store must leave at least
    // that many bytes in `data`.
    return setVoidReturn(data.data(), length);
}

Outcome FOHASram::hasramWrite() {
    int key = 0;
    unsigned length = 0;
    if (const int rc = readKeyAndLength(key, length)) return rc;
    // The data is taken from the request before the caller is checked, into a buffer whose size
    // readKeyAndLength() has already limited.
    hasram::Bytes data(length, '\0');
    if (const int rc = getVoidParam(data.data(), length)) return rc;
    if (const int rc = checkCaller(key, trust::mayWriteKeyOf)) return rc;
    return store->hasramWrite(key, data);
}

Outcome FOHASram::hasramOpen() {
    int key = 0;
    if (const int rc = readParams(key)) return rc;
    hasramshare::Chkpt_State state{};
    if (const int rc = store->hasramOpen(key, state)) return rc;
    return setReturn(static_cast<int>(state));
}

Outcome FOHASram::hasramClose() {
    int key = 0;
    if (const int rc = readParams(key)) return rc;
    // Closing needs the same right as writing, because it gives up the record.
    if (const int rc = checkCaller(key, trust::mayWriteKeyOf)) return rc;
    store->hasramClose(key);
    return 0;
}
