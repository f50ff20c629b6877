/*
 * Answers door calls about the checkpoint list. methodDispatch() goes by the controller's role:
 * serve() picks a handler, refuse() turns the call away. A handler that acts for a client reads
 * its parameters in the order they were sent, fetches the caller's credentials and leaves the
 * decision to the registry. Results go into the reply first, and sendReply() then finishes it with
 * the outcome. Changes that the registry accepts pass through propagated(), which wakes the
 * priority queue.
 */
#include "services/FOChkpt.h"

#include <libKEST/Services.h>
#include <libQOZ/Log.h>
#include <platform/base/Paths.h>

#include "base/Globals.h"
#include "base/Role.h"
#include "base/ServiceReply.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "services/Marshalling.h"
#include "services/chkpt/ChkptRegistry.h"
#include "services/chkpt/Programs.h"

namespace {

// Has the checkpoint directory carried to the spare if `rc` is that of a change that was made.
int propagated(int rc) {
    // A failed change leaves the queue asleep, and `rc` comes back unchanged so that a handler can
    // return it directly.
    if (rc == 0) pI2Net->signalPriorityQueue();
    return rc;
}

}  // namespace

// Built during static initialisation, whose order across source files is not fixed. The
// constructor reads this string, so an FOChkpt must not itself be a static object of another
// source file.
const std::string FOChkpt::wix_startfile = std::string(QEL_ETC) + "/startup/wix_start";

FOChkpt::FOChkpt() : registry(std::make_unique<ChkptRegistry>(parseWIXStartFile(wix_startfile))) {}

FOChkpt::~FOChkpt() = default;

int FOChkpt::readChkptListFile() { return registry->readChkptListFile(); }

void FOChkpt::methodDispatch() {
    const unsigned method = getMethodID();
    const qel::RoleType role = pFMgr->getRole();

    // A client may call before the takeover has come to read the old main's list, and must not have an
    // empty one written over it.
    if (role == qel::BECOMING_MAIN) readChkptListFile();

    sendReply(*this, hasOrTakesMainRole(role) ? serve(method) : refuse(method));
}

Outcome FOChkpt::serve(unsigned method) {
    switch (method) {
        case ChkptMethod::Init: return chkptInit();
        case ChkptMethod::GetList: return getList();
        case ChkptMethod::OpenDyn: return chkptOpenDyn();
        case ChkptMethod::OpenStatic: return chkptOpenStatic();
        case ChkptMethod::GetFileName: return getFileName();
        case ChkptMethod::GetItems: return getItems();
        case ChkptMethod::GetDynamicSession: return getDynamicSession();
        case ChkptMethod::Close: return chkptClose();
        case ChkptMethod::Shutdown: return chkptShutdown();
        case ChkptMethod::Written: return noteWrite();
        default: return CLI_NO_SUCH_METHOD;
    }
}

Outcome FOChkpt::refuse(unsigned method) {
    QEL_LOG(Severity::Err, KEST_INVALID_ROLE, method, "");
    // The GetItems client reads a number ahead of the status word, so -1 takes the place of the
    // count.
    if (method == ChkptMethod::GetItems) setReturn(-1);
    return CLI_NOT_READY;
}

Outcome FOChkpt::chkptInit() {
    const std::optional<std::string> cmd = getOptionalStringParam();
    const std::optional<std::string> args = getOptionalStringParam();
    if (!cmd || !args) {
        setReturn(-1);
        return CLI_MISSING_STRING;
    }

    // `cd` stays -1 unless the registry grants a descriptor, so one setReturn() serves success and
    // failure alike.
    int cd = -1;
    door_cred_t caller{};
    int rc = doorCred(caller);
    if (rc == 0) rc = propagated(registry->chkptInit(*cmd, *args, cd, caller));
    setReturn(cd);
    return rc;
}

// The steps are chained on `rc` instead of returning early, because the session number has to go
// into the reply even after a failure, then as -1. The client sends cd, key, priority, while the
// registry takes key, priority, cd; all are ints, so the compiler would not notice a swap.
Outcome FOChkpt::chkptOpenDyn() {
    int cd = 0, key = 0, priority = 0, sd = -1;
    door_cred_t caller{};
    int rc = readParams(cd, key, priority);
    if (rc == 0) rc = doorCred(caller);
    if (rc == 0) rc = propagated(registry->chkptOpenDyn(key, priority, cd, sd, caller));
    setReturn(sd);
    return rc;
}

Outcome FOChkpt::chkptOpenStatic() {
    int cd = 0, sd = 0;
    door_cred_t caller{};
    if (const int rc = readParams(cd, sd)) return rc;
    if (const int rc = doorCred(caller)) return rc;
    // The registry takes the session before the client descriptor, the reverse of the order in
    // which they were read.
    return propagated(registry->chkptOpen(sd, cd, caller));
}

Outcome FOChkpt::chkptClose() {
    int cd = 0, sd = 0;
    door_cred_t caller{};
    if (const int rc = readParams(cd, sd)) return rc;
    if (const int rc = doorCred(caller)) return rc;
    return propagated(registry->chkptClose(sd, cd, caller));
}

Outcome FOChkpt::chkptShutdown() {
    int cd = 0;
    door_cred_t caller{};
    if (const int rc = readParams(cd)) return rc;
    if (const int rc = doorCred(caller)) return rc;
    return propagated(registry->chkptShutdown(cd, caller));
}

// Changes no number or name itself: the lookup only establishes that this caller may name the
// session, and the path is dropped. Its success is what wakes the queue, so that the newly written
// file is carried over.
Outcome FOChkpt::noteWrite() {
    int cd = 0, sd = 0;
    door_cred_t caller{};
    if (const int rc = readParams(cd, sd)) return rc;
    if (const int rc = doorCred(caller)) return rc;
    std::string path;
    return propagated(registry->getFileName(sd, cd, path, caller));
}

Outcome FOChkpt::getFileName() {
    int cd = 0, sd = 0;
    door_cred_t caller{};
    std::string path;
    int rc = readParams(cd, sd);
    if (rc == 0) rc = doorCred(caller);
    if (rc == 0) rc = registry->handOutFileName(sd, cd, path, caller);
    // Appended after a failure too, so that the client finds a string before the status. The
    // registry's error takes precedence over one from appending.
    const int appended = appendRow(path);
    return rc != 0 ? rc : appended;
}

Outcome FOChkpt::getList() {
    for (const ChkptRecord& r : registry->records()) {
        if (const int rc = appendRow(r.cmd, r.args, r.cd, r.sd, r.key, r.priority)) return rc;
    }
    return 0;
}

Outcome FOChkpt::getItems() { return appendRow(static_cast<int>(registry->records().size())); }

Outcome FOChkpt::getDynamicSession() {
    // Declared outside the lambda because the reply is built from it after the allocation guard
    // has returned.
    std::vector<int> sessions;
    const Outcome outcome = qel::reportingAllocationFailure("FOChkpt", CLI_NO_MEMORY, [&]() -> Outcome {
        int cd = 0, key = 0, priority = 0;
        door_cred_t caller{};
        if (const int rc = readParams(cd, key, priority)) return rc;
        if (const int rc = doorCred(caller)) return rc;
        return registry->getDynamicSessions(cd, key, priority, sessions, caller);
    });

    // The count goes first and tells the client whether an array follows. Three sessions give 3
    // and then three ints; none gives 0 and no array; a failure gives -1 and no array.
    setReturn(outcome.succeeded() ? static_cast<int>(sessions.size()) : -1);
    if (!outcome.succeeded() || sessions.empty()) return outcome;
    return setVoidReturn(sessions.data(), sessions.size() * sizeof(int));
}
