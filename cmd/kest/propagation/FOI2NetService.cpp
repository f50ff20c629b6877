/*
 * Answers the clients of the door service. methodDispatch() passes the method number to serve(),
 * which checks the role and the activation before a parameter is read and then calls the handler
 * of that method. A handler reads its parameters, puts its results into the reply and returns the
 * status, which sendReply() delivers. Parameters and results are read in sequence by the two
 * sides, so the order of the get and set calls is part of the protocol.
 */
#include <libKEST/Services.h>
#include <libKEST/filepropshare.h>
#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "base/ServiceReply.h"
#include "base/Trust.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "propagation/FOI2Net.h"
#include "propagation/Propagator.h"

// Door service 4.

namespace {

using propagation::FileProp;
using propagation::Propagator;

// The role comes first: a controller that is not the main answers CLI_NOT_READY even if failover
// is deactivated too. serve() relies on this to tell the two refusals apart.
QELCLIErrCode admission(unsigned method) {
    if (pFOConfig->getRole() != qel::MAIN) {
        QEL_LOG(Severity::Warning, KEST_INVALID_ROLE, method, "");
        return CLI_NOT_READY;
    }
    return FailoverMgr::getFailoverActivationState() ? CLI_SUCCESS : CLI_FAILOVER_NOT_ACTIVATED;
}

// A client reads a display's results before the status word, whatever that is.
Outcome refuse(unsigned method, QELCLIErrCode refusal) {
    switch (method) {
        case FilePropMethod::Schedule:
        case FilePropMethod::Push:
        case FilePropMethod::Cancel:
        case FilePropMethod::Backup: return refusal;
        case FilePropMethod::Display:
            // Fills the places of the current file, the activation state and the queue length, in
            // the order in which display() sends them.
            DoorService::setStringReturn("");
            DoorService::setReturn(-1);
            DoorService::setReturn(-1);
            return refusal;
        case FilePropMethod::DisplayUserList:
        // This is the count that displayList() sends first; 0 announces that no items follow.
        case FilePropMethod::DisplayQueue: DoorService::setReturn(0); return refusal;
        // An unknown method gets the same answer here as in serve(), whatever the state of the
        // controller.
        default: return CLI_NO_SUCH_METHOD;
    }
}

// What is sent replaces the peer's file of that name. `toSend` gets the path that travels.
int checkCaller(const std::string& path, trust::Missing missing, std::string& toSend) {
    return trust::withCaller([&](const trust::Caller& caller) {
        const std::optional<std::string> resolved = trust::pathToSend(caller, path, missing);
        if (resolved) {
            // The handlers go on with the resolved path, so the name that was checked is also the
            // name that is sent.
            toSend = *resolved;
            return 0;
        }
        QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, path, " - the caller may not read and change it");
        return static_cast<int>(KEST_PROPAGATION_FAILED);
    });
}

Outcome schedule(Propagator& propagator) {
    const auto path = DoorService::getOptionalStringParam();
    if (!path) return CLI_MISSING_STRING;
    int interval = 0;
    // As clients have always had it: the status word of the failed read, and message 0 after it.
    if (const int rc = DoorService::getParam(interval)) return getQELCLIErrCode(rc);
    std::string toSend;
    // A file may be scheduled before it exists, whereas push() has to have something to send now.
    if (const int rc = checkCaller(*path, trust::Missing::Allowed, toSend)) return rc;
    return propagator.lists.schedule(toSend, interval);
}

Outcome push(FOI2Net& service) {
    const auto path = DoorService::getOptionalStringParam();
    if (!path) return CLI_MISSING_STRING;
    if (!path->starts_with('/')) {
        QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, *path, " - the path is not absolute");
        return KEST_PROPAGATION_FAILED;
    }
    std::string toSend;
    if (const int rc = checkCaller(*path, trust::Missing::Refused, toSend)) return rc;
    // Source and destination are the same path, so the file takes the same place on the peer. A
    // directory is accepted as well, and goes file by file.
    if (const int rc = service.rcpIt(toSend.c_str(), toSend.c_str(), FOI2Net::USER_LIST, qel::NO)) return rc;

    // Had the network gone down while the push waited for its turn, it would have done nothing.
    bool linkUp = false;
    service.getI2NetState(linkUp);
    return linkUp ? 0 : REMOTE_SC_NOT_REACHABLE;
}

Outcome cancel(Propagator& propagator) {
    const auto path = DoorService::getOptionalStringParam();
    if (!path) return CLI_MISSING_STRING;
    return propagator.lists.cancel(*path);
}

Outcome display(const Propagator& propagator) {
    const bool activated = FailoverMgr::getFailoverActivationState();
    if (const int rc = DoorService::setStringReturn(propagator.transfers.currentFile().c_str())) return rc;
    if (const int rc = DoorService::setReturn(activated ? filepropshare::ACTIVE : filepropshare::DISABLED)) {
        return rc;
    }
    return DoorService::setReturn(static_cast<unsigned>(propagator.queue.size()));
}

// `append` gives 0 or a door status, which ends the list.
template <class Item, class Append>
Outcome displayList(const std::vector<Item>& items, Append append) {
    // The count goes first because the client learns from it how many items to read.
    if (const int rc = DoorService::setReturn(static_cast<unsigned>(items.size()))) return rc;
    for (const Item& item : items) {
        if (const int rc = append(item)) return rc;
    }
    return CLI_SUCCESS;
}

int appendPath(const std::string& path) { return DoorService::setStringReturn(path.c_str()); }

// Each entry takes three values: path, interval and time of the last propagation. Their types
// belong to the protocol as much as their order, hence the casts.
int appendEntry(const FileProp& entry) {
    if (const int rc = appendPath(entry.srcFile)) return rc;
    if (const int rc = DoorService::setReturn(static_cast<unsigned>(entry.interval))) return rc;
    return DoorService::setReturn(static_cast<long>(entry.lastPropTime));
}

Outcome serve(FOI2Net& service, Propagator& propagator, unsigned method) {
    const QELCLIErrCode refusal = admission(method);
    // A link that is down outranks a missing activation, but not a wrong role. On a main with
    // failover deactivated and the link down, admission() gives CLI_FAILOVER_NOT_ACTIVATED, yet
    // the client of a push gets REMOTE_SC_NOT_REACHABLE.
    if (method == FilePropMethod::Push && refusal != CLI_NOT_READY && !propagator.transfers.linkUp()) {
        return REMOTE_SC_NOT_REACHABLE;
    }
    if (refusal != CLI_SUCCESS) return refuse(method, refusal);

    switch (method) {
        case FilePropMethod::Schedule: return schedule(propagator);
        case FilePropMethod::Push: return push(service);
        case FilePropMethod::Cancel: return cancel(propagator);
        // Runs in the thread of this call, so the client waits until the backup has ended.
        case FilePropMethod::Backup: return service.backupSC();
        case FilePropMethod::Display: return display(propagator);
        case FilePropMethod::DisplayUserList:
            return displayList(propagator.lists[FOI2Net::USER_LIST].entries(), appendEntry);
        // destinations() returns a copy made under the queue's lock, so the count matches the
        // items even if the worker takes a transfer meanwhile.
        case FilePropMethod::DisplayQueue: return displayList(propagator.queue.destinations(), appendPath);
        default: return CLI_NO_SUCH_METHOD;
    }
}

}  // namespace

void FOI2Net::methodDispatch() {
    // Running out of memory in a handler becomes a status as well, so the client still gets its
    // reply.
    sendReply(*this, qel::reportingAllocationFailure("FOI2Net", MEM_ALLOC_FAILED, [&] {
        return serve(*this, *propagator, getMethodID());
    }));
}
