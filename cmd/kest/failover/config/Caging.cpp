/*
 * Sets or clears one controller's cage bit on an expander board's console bus. Both directions
 * read the cage register first and leave the bus alone if the bit is already as wanted. Setting is
 * a plain register write, while clearing goes through a reset of the board's console bus, after
 * which its ports and enables are set up again. Only clearing is repeated when the server restarts
 * underway.
 */
#include <platform/proxies/ConsoleBusCommProxy.h>
#include <platform/proxies/EXBPowerControl.h>
#include <platform/proxies/ExpCSRProxy.h>

#include "failover/FOConfig.h"
#include "failover/config/FailedStep.h"
#include "failover/config/Hardware.h"

namespace {

constexpr int UNCAGING_PASSES = 3;

// After a reset the board's console bus has to be enabled again.
int reopenConsoleBus(const ConsoleBusCommProxy& bus, int exb) {
    // A failure to enable the ports is kept for the end, and the control register is still
    // updated; a failure there replaces it.
    int result = 0;
    if (const int rc = EXBPowerControl(exb).enableConsoleBusPorts()) {
        result = FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "enableConsoleBusPorts() failed", rc);
    }
    unsigned control = 0;
    if (const int rc = bus.getInt(ExpanderBus::Control, control)) {
        return FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "getInt() failed", rc);
    }
    // The OR leaves the other control bits as they were read.
    if (const int rc = bus.setInt(ExpanderBus::Control, control | ExpanderBus::UncagedEnables)) {
        return FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "setInt() failed", rc);
    }
    return result;
}

// Status::ServerRestarted asks for another pass.
int uncage(char sc, int exb) {
    // Built afresh on each pass, so a repeat after a restart does not reuse the earlier proxy.
    const ConsoleBusCommProxy bus(TorkObject::expanderBus(exb), TORK_DOOR);
    unsigned cages = 0;
    if (const int rc = bus.getInt(ExpanderBus::Cage, cages)) {
        return rc == Status::ServerRestarted
                   ? rc
                   : FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "getInt() failed", rc);
    }
    if ((cages & ExpanderBus::cageBit(sc)) == 0) {
        QEL_LOG(Severity::Debug, "Exb %d cbus cage port already disabled", exb);
        return 0;
    }

    QEL_LOG(Severity::Debug, "resetting cbus on exb: %d", exb);
    const int rc = ExpCSRProxy(TorkObject::expanderBoard(exb), TORK_DOOR).resetBoard(qel::RESET_CONSOLE_BUS);
    // Returned raw and unlogged so that the caller can tell it from the message number that the
    // other failures give.
    if (rc == Status::ServerRestarted) return rc;
    if (rc != 0) return FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "resetBoard() failed", rc);
    return reopenConsoleBus(bus, exb);
}

}  // namespace

int FOConfig::enableCBusCaging(char sc, int exb) {
    QEL_LOG(Severity::Debug, "In FOConfig::enableCBusCaging");
    const ConsoleBusCommProxy bus(TorkObject::expanderBus(exb), TORK_DOOR);
    unsigned cages = 0;
    if (const int rc = bus.getInt(ExpanderBus::Cage, cages)) {
        return FAILED_STEP(ERROR_ENABLING_CBUS_CAGING, "getInt() failed", rc);
    }
    if ((cages & ExpanderBus::cageBit(sc)) != 0) {
        QEL_LOG(Severity::Debug, "Exb %d cbus cage port already enabled", exb);
        return 0;
    }
    // Adds this controller's bit and keeps those already set: with cages at 1 and a cage bit of 2,
    // 3 is written.
    const int rc = bus.setInt(ExpanderBus::Cage, cages | ExpanderBus::cageBit(sc));
    return rc == 0 ? 0 : FAILED_STEP(ERROR_ENABLING_CBUS_CAGING, "setInt() failed", rc);
}

int FOConfig::disableCBusCaging(char sc, int exb) {
    QEL_LOG(Severity::Debug, "In FOConfig::disableCBusCaging");
    // Spans all the passes, and its destructor puts the old timeout back on whichever return is
    // taken.
    const PatientLock boardLock(TorkObject::expanderLock(exb));
    for (int pass = 0; pass < UNCAGING_PASSES; ++pass) {
        // Success and ordinary failures both end the loop at once; only a restart uses up another
        // pass.
        if (const int rc = uncage(sc, exb); rc != Status::ServerRestarted) return rc;
    }
    return FAILED_STEP(ERROR_DISABLING_CBUS_CAGING, "lock failed", Status::ServerRestarted);
}
