/*
 * Points the Ethernet hubs on active I/O boards at one controller. The work is done only when an
 * environment variable asks for it, and only after the controller's master port is found enabled.
 * The boards are then collected domain by domain, and the console bus library is opened just for
 * the programming that follows. Failures before that point end the call, whereas a failing hub is
 * noted and the rest are still done.
 */
#include <array>
#include <cstdlib>

#include <platform/base/QELComponent.h>
#include <platform/proxies/DomainProxy.h>
#include <platform/proxies/SelfTest.h>

#include "failover/FOConfig.h"
#include "failover/config/FailedStep.h"
#include "failover/config/Hardware.h"

namespace {

constexpr int QUERY_PASSES = 10;

using BoardsByDomain = std::array<qel::BoardSet, qel::DOMAIN_COUNT>;

// The underlying result goes into the log only; callers get the one message number.
int reportUnobtainable(int rc) {
    QEL_LOG(Severity::Err, ACTIVE_BOARDS_LIST_UNOBTAINABLE, rc);
    return ACTIVE_BOARDS_LIST_UNOBTAINABLE;
}

int queryEachDomain(BoardsByDomain& ioBoards) {
    for (unsigned domain = 0; domain < qel::DOMAIN_COUNT; ++domain) {
        qel::BoardSet systemBoards;
        // The call delivers both kinds of board, but only the I/O boards are kept.
        const int rc = DomainProxy(domain).getActiveBoards(systemBoards, ioBoards.at(domain));
        if (rc != 0) return reportUnobtainable(rc);
    }
    return 0;
}

int findActiveIOBoards(BoardsByDomain& ioBoards) {
    for (int pass = 0; pass < QUERY_PASSES; ++pass) {
        try {
            return queryEachDomain(ioBoards);
        } catch (const int thrown) {
            // A restart during the query begins again at domain 0, for at most ten passes. Other
            // thrown numbers become the result.
            if (thrown == Status::ServerRestarted) continue;
            QEL_LOG(Severity::Err, thrown, 0);
            return thrown;
        }
    }
    return reportUnobtainable(Status::ServerRestarted);
}

int programHub(int board, unsigned sc) {
    const QELComponent component(QELComponent::IO_BOARD, board);
    const auto failed = [&](const char* step) {
        return FAILED_STEP(KEST_ERROR_PROGRAMMING_IO_BOARD_ETHERNET_HUB, step, component.msgString());
    };
    QEL_LOG(Severity::Info, "Setting hub on %s", component.msgString());

    unsigned ports = Hub::portsOf(sc);
    if (tpk_asic_lxt980_io(board, Hub::Write, Hub::PortRegister, &ports) != 0)
        return failed("enabling the port");
    unsigned read = 0;
    if (tpk_asic_lxt980_io(board, Hub::Read, Hub::PortRegister, &read) != 0)
        return failed("reading the register");
    // The write is confirmed by reading back, and bits outside PortBits are ignored. If PortBits
    // were 3 and the wanted ports 1, a reading of 0x81 would pass and 0x82 would not.
    return (read & Hub::PortBits) == Hub::portsOf(sc) ? 0 : failed("verifying the correct port was set");
}

// One bad hub does not keep the others from being programmed.
int programHubs(const BoardsByDomain& ioBoards, unsigned sc) {
    // Set by a failure and not cleared by a later success, so one bad hub among many still shows
    // in the result.
    int result = 0;
    for (const qel::BoardSet& boards : ioBoards) {
        for (int board = 0; board < qel::IO_BOARD_COUNT; ++board) {
            if (const int rc = boards.test(board) ? programHub(board, sc) : 0) result = rc;
        }
    }
    return result;
}

}  // namespace

int FOConfig::configureEthernetHubs(unsigned sc) {
    QEL_LOG(Severity::Debug, "In FOConfig::configureEthernetHubs");
    // Only the variable's presence counts, so an empty value also turns the programming on.
    // Without it the call succeeds and touches no hardware.
    if (std::getenv("IOB_REV3") == nullptr) return 0;

    unsigned enables = 0;
    if (const int rc = readPortEnables(enables)) {
        return FAILED_STEP(KEST_ERROR_PROGRAMMING_IO_BOARD_ETHERNET_HUBS,
                           "ConsoleBusCommProxy::getInt() failed", rc);
    }
    if (const int rc = checkMasterPort(enables, sc)) return rc;

    BoardsByDomain ioBoards;
    if (const int rc = findActiveIOBoards(ioBoards)) return rc;

    if (const int rc = tpk_cbus_open())
        return FAILED_STEP(LIBTPKPOST_CALL_FAILED, "tpk_cbus_open failed", rc);
    // Held back so that the library is closed before returning. A failing close is logged but does
    // not change the result.
    const int result = programHubs(ioBoards, sc);
    if (const int rc = tpk_cbus_close())
        QEL_LOG(Severity::Err, LIBTPKPOST_CALL_FAILED, "tpk_cbus_close failed", rc);
    return result;
}
