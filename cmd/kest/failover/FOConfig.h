#pragma once

#include <atomic>
#include <memory>

#include <platform/base/Types.h>
#include <platform/event/QELEventRequestor.h>
#include <platform/event/QELSendEvent.h>

#include "base/FOStaleDataMgr.h"

// What this controller does towards the rest of the platform when its role changes. Each group of
// operations has a file in config/.
//
// Any thread may call, but the role changes are for one at a time (FailoverMgr::holdRole). An int result
// is 0 or the number of a message that has been logged. `sc` is this controller's number.
class FOConfig {
public:
    FOConfig();
    FOConfig(const FOConfig&) = delete;
    FOConfig& operator=(const FOConfig&) = delete;
    ~FOConfig();

    // The role last configured: unknown at first, then MAIN or SPARE.
    qel::RoleType getRole() const { return focRole; }
    void getRole(qel::RoleType& role) const { role = focRole; }
    void setFOCRole(qel::RoleType role) { focRole = role; }

    // RoleChanges.cpp. They go on after a step that fails, and end in the new role all the same.

    // At start-up, for BECOMING_MAIN or SPARE.
    int setRole(char sc, qel::RoleType role);

    // Gives up the main role. Waits, for a bounded time, until the last changes are on the peer.
    void failOver();

    // Takes the main role: from a main that was lost, and from one that handed it over.
    int takeOver();
    int assumeMastership();

    // For MAIN, reloads the lists of the replicated data.
    void init(qel::RoleType role);

    // The result is that of rusk if it refused, else that of wix.
    int scRoleConfig(qel::YesNo asMain);

    // Notifications.cpp

    int sendWIXRole(foshare::Event code);

    // `text` may be null. That olm is not up is no failure.
    int notifyOLM(foshare::Event code, const char* text, bool asynchronous);

    int configureLogicalIPinterface();
    int removeLogicalIPinterface();

    // Caging.cpp. A spare is caged off from an expander board's console bus; a main is not.

    int enableCBusCaging(char sc, int exb);
    int disableCBusCaging(char sc, int exb);

    // MelkInterrupts.cpp. Routes the domains' interrupts to this controller, if any domain is active.
    int configureMelkInterrupts(char sc);

    // EthernetHubs.cpp. Points the hubs of the active I/O boards at this controller, if IOB_REV3 is set.
    int configureEthernetHubs(unsigned sc);

private:
    int startAsMain();
    int startAsSpare();
    int finishTakingRole();
    int registerForWuzEvents();
    void unregisterForWuzEvents();
    void catchUpWithPeer();
    void keepRoomForLastPush() const;
    void giveRoomToLastPush() const;

    QELSendEvent olmSender;
    QELSendEvent wixSender;
    FOStaleDataMgr files;
    std::atomic<qel::RoleType> focRole = qel::UNKNOWN_ROLE;
    std::unique_ptr<QELEventRequestor> wuzRequestor;
};
