/*
 * Directs the interrupts of the MELKs to one controller. After checking that controller's master
 * port, it opens the library and goes on only if some domain is, or may be, active. Each MELK is
 * then claimed under its own lock by rewriting its mask, and a claim that succeeds is followed by
 * a change to the routing bits in Oska. A server restart that surfaces as an exception starts the
 * whole attempt again from the opening of the library.
 */
#include <platform/proxies/DomainProxy.h>
#include <platform/proxies/PciCommProxy.h>
#include <platform/proxies/SelfTest.h>

#include "failover/FOConfig.h"
#include "failover/config/FailedStep.h"
#include "failover/config/Hardware.h"

namespace {

constexpr int ATTEMPTS = 10;
constexpr int LOCK_SECONDS = 10;

// A MELK's mask has one bit for each controller, and interrupts the one whose bit is clear.
constexpr unsigned BOTH_MASKED = 3;
// For controller 0 this is 3 & ~1 = 2, and for controller 1 it is 3 & ~2 = 1.
constexpr unsigned maskFor(unsigned sc) { return BOTH_MASKED & ~(1U << sc); }

// Holds a MELK's lock, if it can be had.
class MelkLock {
public:
    explicit MelkLock(int melk) : proxy(TorkObject::melkLock(melk), TORK_DOOR, qel::RETURN) {
        // The old mode must be read before it is replaced. If either step fails the lock is not
        // asked for, and the destructor has nothing to undo.
        modeChanged = proxy.getLockMode(savedMode) == 0 && proxy.setLockMode(qel::LOCK_EXPLICIT) == 0;
        locked = modeChanged && proxy.lock(LOCK_SECONDS) == 0;
    }
    MelkLock(const MelkLock&) = delete;
    MelkLock& operator=(const MelkLock&) = delete;
    ~MelkLock() {
        // Undone in reverse: the lock is released while the explicit mode still applies, and then
        // the saved mode returns.
        if (locked) proxy.unlock();
        if (modeChanged) proxy.setLockMode(savedMode);
    }

    bool held() const { return locked; }

private:
    ResourceProxy proxy;
    qel::LockModeEnum_t savedMode = qel::LOCK_IMPLICIT;
    bool modeChanged = false;
    bool locked = false;
};

int checkOwnPort(unsigned sc) {
    unsigned enables = 0;
    {
        // The block limits the longer lock wait to the register read.
        const PatientLock systemLock(TorkObject::SystemLock);
        if (const int rc = readPortEnables(enables)) {
            return FAILED_STEP(ERROR_CONFIGURING_MELK_INTERRUPTS, "getInt() failed", rc);
        }
    }
    return checkMasterPort(enables, sc);
}

// When wuz cannot tell, a domain may well be active; `result` then gets the failure.
bool mayHaveActiveDomain(int& result) {
    for (unsigned domain = 0; domain < qel::DOMAIN_COUNT; ++domain) {
        qel::BoardSet systemBoards;
        qel::BoardSet ioBoards;
        try {
            // The first domain that cannot be queried settles the answer, and the configuration
            // goes ahead. The failure stays in `result` and is what the caller finally gets, even
            // if the MELKs are then set up without trouble.
            if (const int rc = DomainProxy(domain).getActiveBoards(systemBoards, ioBoards)) {
                QEL_LOG(Severity::Err, ACTIVE_BOARDS_LIST_UNOBTAINABLE, rc);
                result = ACTIVE_BOARDS_LIST_UNOBTAINABLE;
                return true;
            }
        } catch (const int thrown) {
            QEL_LOG(Severity::Err, thrown, 0);
            result = thrown;
            return true;
        }
        if (systemBoards.any() || ioBoards.any()) {
            QEL_LOG(Severity::Debug, "active boards found: domain %d", domain);
            return true;
        }
    }
    return false;
}

// Whether the mask was written. A MELK that cannot be reached, or interrupts nobody, is left as it is.
bool claimInterrupts(int melk, unsigned sc) {
    const MelkLock lock(melk);
    if (!lock.held()) return false;

    unsigned mask = 0;
    if (const int rc = tpk_get_melk_sc_int_mask(melk, &mask)) {
        QEL_LOG(Severity::Err, LIBTPKPOST_CALL_FAILED, "tpk_get_melk_sc_int_mask failed", rc);
        return false;
    }
    QEL_LOG(Severity::Debug, "sc_int_mask is %x", mask);
    // A mask of 3 is therefore left alone, while 1 becomes 2 when controller 0 makes the claim.
    if ((mask & BOTH_MASKED) == BOTH_MASKED) return false;

    QEL_LOG(Severity::Debug, "configuring melk's int to %x", maskFor(sc));
    const int rc = tpk_set_melk_sc_int_mask(melk, maskFor(sc));
    if (rc != 0) QEL_LOG(Severity::Err, LIBTPKPOST_CALL_FAILED, "tpk_set_melk_sc_int_mask failed", rc);
    return rc == 0;
}

// The two routing bits are kept opposite: MELK 0 clears bit 0 and sets bit 1, and MELK 1 does the
// reverse. This relies on the MELK number being 0 or 1. If both are claimed in turn, the later one
// determines the final routing.
int routeThrough(int melk) {
    const PciCommProxy oska(TorkObject::Oska, TORK_DOOR);
    if (const int rc = oska.clearBit(Oska::InterruptRouting, melk)) {
        return FAILED_STEP(ERROR_CONFIGURING_MELK_INTERRUPTS, "clearBit() failed", rc);
    }
    if (melk == 0) QEL_LOG(Severity::Debug, "clearing bit 0 on x1 of oska");
    if (const int rc = oska.setBit(Oska::InterruptRouting, 1 - melk)) {
        return FAILED_STEP(ERROR_CONFIGURING_MELK_INTERRUPTS, "setBit() failed", rc);
    }
    if (melk == 0) QEL_LOG(Severity::Debug, "setting bit 1 on x1 of oska");
    return 0;
}

// With the library's access open. Whether it came to the last MELK.
bool configureMelks(unsigned sc, int& result) {
    if (!mayHaveActiveDomain(result)) {
        QEL_LOG(Severity::Info, "No active domains.  Don't need to configure melks for SC interrupts.");
        return false;
    }
    for (int melk = 0; melk < qel::MELK_COUNT; ++melk) {
        // A MELK that was not claimed counts as 0 and the walk continues; a routing failure ends
        // it.
        if (const int rc = claimInterrupts(melk, sc) ? routeThrough(melk) : 0) {
            result = rc;
            return false;
        }
    }
    return true;
}

}  // namespace

int FOConfig::configureMelkInterrupts(char sc) {
    QEL_LOG(Severity::Debug, "In FOConfig::configureMelkInterrupts");
    if (const int rc = checkOwnPort(sc)) return rc;

    int result = 0;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Opened anew for each attempt, since a restart leaves the previous access unusable.
        if (const int rc = tpk_jt_open())
            return FAILED_STEP(LIBTPKPOST_CALL_FAILED, "tpk_jt_open failed", rc);
        bool completed = false;
        try {
            completed = configureMelks(sc, result);
        } catch (const int thrown) {
            if (thrown == Status::ServerRestarted) continue;  // The access has gone with the daemon.
            // Other thrown numbers become the result and still fall through to the close below.
            result = thrown;
        }
        const int rc = tpk_jt_close();
        if (rc == 0) return result;
        // A failed close takes precedence over whatever `result` holds; `completed` affects only
        // the text logged.
        return FAILED_STEP(LIBTPKPOST_CALL_FAILED,
                           completed ? "tpk_jt_close() failed" : "tpk_jt_close failed", rc);
    }
    // Reached when all ten attempts met a restart. A failure recorded along the way is preferred
    // to the general message.
    return result != 0 ? result : ERROR_CONFIGURING_MELK_INTERRUPTS;
}
