/*
 * Answers door calls that register, save, cancel and list commands in the table. methodDispatch()
 * lets admit() judge role, activation and peer, then serve() picks the handler. A handler that
 * changes the table first has the caller's rights checked, then makes the change, and last calls
 * pushToPeer(), which queues the local file for the peer and wakes the queue. The reply carries a
 * handler's results ahead of the outcome.
 */
#include "services/FOCmdSync.h"

#include <libKEST/Services.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "base/ServiceReply.h"
#include "base/Trust.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "services/Marshalling.h"
#include "services/cmdsync/CmdSyncTable.h"

namespace {

// What follows the status word of the error number when the propagation queue could not be woken.
constexpr int SIGNAL_FAILED = 1;

// A change is taken only while it can reach the peer.
Outcome admit(unsigned method) {
    // A controller that is taking over still counts as spare here, and needs the names for that.
    if (pFOConfig->getRole() != qel::MAIN) {
        // While the role is not MAIN, this one method is let through without asking about
        // activation or the peer. On MAIN it passes the same checks as the others.
        return method == CmdSyncMethod::GetValidUIDs ? CLI_SUCCESS : CLI_NOT_READY;
    }
    if (!pFMgr->getFailoverActivationState()) return CLI_FAILOVER_NOT_ACTIVATED;

    // Starts as false, so the peer counts as unreachable unless getI2NetState() says otherwise.
    bool peerReachable = false;
    pI2Net->getI2NetState(peerReachable);
    if (peerReachable) return CLI_SUCCESS;
    QEL_LOG(Severity::Err, REMOTE_SC_NOT_REACHABLE);
    return REMOTE_SC_NOT_REACHABLE;
}

// The uid and gid come from the request, not from the door credentials, so they are compared with
// the real caller before the entry reaches the table.
int checkCaller(const trust::Caller& caller, const qel::CmdSyncEntry& entry) {
    if (trust::mayRegisterAs(caller, entry.uid, entry.gid)) return 0;
    QEL_LOG(Severity::Err, KEST_INVALID_EXEC_USERNAME, entry.uid, entry.command);
    return KEST_INVALID_EXEC_USERNAME;
}

// Only the entries that the caller may change are there for it.
CmdSyncTable::MayChange changeableBy(const trust::Caller& caller) {
    // The predicate holds its own copy of the caller and so does not depend on how long the
    // reference stays valid.
    return [caller](const qel::CmdSyncEntry& entry) { return trust::mayChange(caller, entry); };
}

}  // namespace

FOCmdSync::FOCmdSync(KESTConfig& configuration)
    : config(configuration), table(std::make_unique<CmdSyncTable>()) {}

FOCmdSync::~FOCmdSync() = default;

int FOCmdSync::readConfFile() { return table->readConfFile(); }

void FOCmdSync::methodDispatch() {
    const unsigned method = getMethodID();
    Outcome outcome = admit(method);
    // This overrides what admit() said, so an unknown number gets the same answer in whatever
    // role. It also guards serve(), whose default branch would otherwise take such a number for
    // GetValidUIDs.
    if (method > CmdSyncMethod::GetValidUIDs) outcome = CLI_NO_SUCH_METHOD;
    if (outcome.succeeded()) outcome = serve(method);

    // Clients of these two methods read a number before the status word; after a failure it is -1.
    const bool answersWithNumber = method == CmdSyncMethod::Init || method == CmdSyncMethod::GetItems;
    if (!outcome.succeeded() && answersWithNumber) setReturn(-1);
    sendReply(*this, outcome);
}

Outcome FOCmdSync::serve(unsigned method) {
    switch (method) {
        case CmdSyncMethod::Init: return initCmdSync();
        case CmdSyncMethod::Save: return saveCmdSync();
        case CmdSyncMethod::Cancel: return cancelCmdSync();
        case CmdSyncMethod::Show: return showCmdSync();
        case CmdSyncMethod::GetItems: return setReturn(static_cast<int>(table->entries().size()));
        default: return getValidUIDs();
    }
}

Outcome FOCmdSync::initCmdSync() {
    std::optional<std::string> command = getOptionalStringParam();
    std::optional<std::string> param = getOptionalStringParam();
    if (!command || !param) return CLI_MISSING_STRING;

    // Both strings precede the two ids in the request, so they have to be taken out first.
    qel::CmdSyncEntry entry{.command = std::move(*command), .param = std::move(*param)};
    if (const int rc = readParams(entry.uid, entry.gid)) return rc;
    if (const int rc = trust::withCaller([&](const auto& caller) { return checkCaller(caller, entry); })) {
        return rc;
    }

    int descriptor = -1;
    // `entry` is moved away here, so the check against its uid and gid has to come before.
    if (const int rc = table->insertCS(std::move(entry), descriptor)) return rc;
    Outcome outcome = pushToPeer();
    if (outcome.succeeded()) outcome = setReturn(descriptor);

    // Without the descriptor the client could never cancel the command.
    if (!outcome.succeeded() && table->removeCS(descriptor) == 0) pushToPeer();
    // The first failure is what the client learns. The second push, which takes the withdrawn
    // entry off the peer's copy, does not alter it.
    return outcome;
}

Outcome FOCmdSync::saveCmdSync() {
    int descriptor = 0, interimId = 0;
    if (const int rc = readParams(descriptor, interimId)) return rc;
    const int rc = trust::withCaller(
        [&](const auto& caller) { return table->saveCmdSync(descriptor, interimId, changeableBy(caller)); });
    // A refused or failed change ends here, so the file is pushed only after the table has
    // accepted something.
    if (rc != 0) return rc;
    return pushToPeer();
}

Outcome FOCmdSync::cancelCmdSync() {
    int descriptor = 0;
    if (const int rc = readParams(descriptor)) return rc;
    const int rc = trust::withCaller(
        [&](const auto& caller) { return table->removeCS(descriptor, changeableBy(caller)); });
    if (rc != 0) return rc;
    return pushToPeer();
}

Outcome FOCmdSync::showCmdSync() {
    for (const qel::CmdSyncEntry& e : table->entries()) {
        if (const int rc = appendRow(e.command, e.param, e.descriptor, e.interimId)) return rc;
    }
    return 0;
}

Outcome FOCmdSync::getValidUIDs() {
    const std::vector<std::string> users = config.getFailoverValidUIDs();
    // The count leads, so that the client knows how many names to read. If it cannot be appended,
    // 0 is tried in its place and no names follow.
    if (const int rc = setReturn(static_cast<unsigned>(users.size()))) {
        setReturn(0);
        return rc;
    }
    for (const std::string& user : users) {
        if (const int rc = appendRow(user)) return rc;
    }
    return 0;
}

Outcome FOCmdSync::pushToPeer() {
    unsigned thread = 0;
    const int rc = pI2Net->pushFile2(FOFileMgr().getCmdSyncLocal().c_str(), kestCmdSyncRemotePath()->c_str(),
                                     thread, FOI2Net::SYSTEM_LIST, qel::YES, qel::NO);
    if (rc != 0) return rc;
    // The file is queued by now, and this only wakes the thread that sends it. A failure here
    // therefore differs from one of pushFile2(): the reply carries the error number and then
    // SIGNAL_FAILED, while a pushFile2() error is returned as a plain number.
    const int error = pI2Net->signalPropFileQueue();
    if (error == 0) return 0;
    Outcome failed(error);
    failed.result = SIGNAL_FAILED;
    return failed;
}
