// Which CSBs and expander boards are powered, and what a change of that entails.

#include <array>

#include <libQOZ/Log.h>
#include <platform/base/QELComponent.h>
#include <platform/proxies/CSBPowerControl.h>
#include <platform/proxies/EXBPowerControl.h>
#include <platform/proxies/PlovDataServiceProxy.h>

#include "base/Globals.h"
#include "base/Retry.h"
#include "base/Role.h"
#include "failover/FOConfig.h"
#include "failover/FailoverMgr.h"
#include "rpc/PeerClient.h"
#include "services/FOHASram.h"

namespace {

// The two kinds of board, under the same names.

struct CSB {
    static constexpr qel::LogFormat WAITING = "waiting to call csbPwrCtrl.isOn()...";

    explicit CSB(unsigned csb)
        : component(QELComponent::CSB, static_cast<int>(csb)), power(component.instance) {}

    int setPorts(qel::OnOff state) const {
        return state == qel::ON ? power.enableConsoleBusPorts() : power.disableConsoleBusPorts();
    }

    QELComponent component;
    CSBPowerControl power;
};

struct Expander {
    static constexpr qel::LogFormat WAITING = "waiting to call exbPwrCtrl.isOn()...";

    explicit Expander(unsigned exb)
        : component(QELComponent::EXPANDER, static_cast<int>(exb)), power(component.instance) {}

    int setPorts(qel::OnOff state) const { return power.setMasterConsoleBusPorts(state); }

    QELComponent component;
    EXBPowerControl power;
};

template <class Board>
int askPowerControl(const Board& board, bool& on) {
    return retryWhileUnavailableOrLocked(Board::WAITING, [&] { return board.power.isOn(on); });
}

// Opens or closes this controller's console-bus ports to the board. One that stays out of reach is OFF.
template <class Board>
qel::OnOff switchPorts(const Board& board, qel::OnOff state) {
    const int rc = board.setPorts(state);
    if (rc == 0) return state;

    QEL_LOG(Severity::Err, state == qel::ON ? ERROR_ENABLING_CBUS_PORTS : ERROR_DISABLING_CBUS_PORTS,
            board.component.msgString(), rc);
    return qel::OFF;
}

// The board's state, with the ports to it opened if it is on.
template <class Board>
qel::OnOff reach(const Board& board) {
    bool on = false;
    const int rc = askPowerControl(board, on);
    if (rc == BOARD_ON_BUT_CONBUS_DISABLED) return switchPorts(board, qel::ON);

    if (rc != 0 && rc != COMPONENT_NOT_PRESENT) {
        QEL_LOG(Severity::Err, ERROR_GETTING_POWER_STATE, board.component.msgString(), rc);
    }
    return qel::onIf(on);
}

// Nothing while the environment monitor is down or restarting, which says nothing about the board.
std::optional<bool> offByMonitor(const QELComponent& board) {
    qel::OnOff state = qel::OFF;
    const int rc =
        PlovDataServiceProxy(PlovDataServiceProxy::OBJECT_ID, PLOV_DOOR).getPowerState(board, state);
    if (isUnavailable(rc)) return std::nullopt;
    return rc != 0 || state == qel::OFF;
}

bool offOnMain(const Expander& board) {
    if (const std::optional<bool> off = offByMonitor(board.component)) return *off;

    bool on = true;
    askPowerControl(board, on);
    return !on;
}

bool offOnMain(const CSB& board, bool monitorRuns) {
    if (const std::optional<bool> off = monitorRuns ? offByMonitor(board.component) : std::nullopt)
        return *off;

    bool on = false;
    return askPowerControl(board, on) != 0 || !on;
}

}  // namespace

// Here and below, the ports to both CSBs are opened before either is recorded: that sets up the HA-SRAM,
// which must be able to fill one RAM from the other.
void FailoverMgr::getBrdPwrStates() {
    const std::scoped_lock lock(boardPowerMutex);

    const std::array csbStates{reach(CSB(0)), reach(CSB(1))};
    for (unsigned csb = 0; csb < qel::CSB_COUNT; ++csb) setCSBPwrState(csb, csbStates[csb]);
    for (unsigned exb = 0; exb < qel::EXB_COUNT; ++exb) setEXBPwrState(exb, reach(Expander(exb)));
}

void FailoverMgr::syncUpBrdPwrStatesWithMain() {
    if (role != qel::SPARE) return;

    const std::scoped_lock lock(boardPowerMutex);
    const unsigned mainMask = remoteStatus.get().boardPowerMask;
    const unsigned differing = mainMask ^ boardPower.bits();

    std::array<qel::OnOff, qel::CSB_COUNT> csbStates{};
    for (unsigned csb = 0; csb < qel::CSB_COUNT; ++csb) {
        if (isCSBOn(csb, differing))
            csbStates[csb] = switchPorts(CSB(csb), qel::onIf(isCSBOn(csb, mainMask)));
    }
    for (unsigned csb = 0; csb < qel::CSB_COUNT; ++csb) {
        if (isCSBOn(csb, differing)) setCSBPwrState(csb, csbStates[csb]);
    }
    for (unsigned exb = 0; exb < qel::EXB_COUNT; ++exb) {
        if (isEXBOn(exb, differing))
            setEXBPwrState(exb, switchPorts(Expander(exb), qel::onIf(isEXBOn(exb, mainMask))));
    }
}

// The spare opens its ports to a board only when its record differs from the main's. It closes them on the
// main's word that the board is off, and that word may be older than the board's power: the ports then stay
// closed to a board that is on, so a power-on that the spare hears of opens them, as the main's word would.
void FailoverMgr::recordPowerEvent(const QELComponent& board, qel::OnOff state) {
    const std::scoped_lock lock(boardPowerMutex);
    const bool opens = state == qel::ON && role == qel::SPARE;
    const auto number = static_cast<unsigned>(board.instance);
    if (board.type == QELComponent::EXPANDER) {
        if (opens && number < qel::EXB_COUNT) state = switchPorts(Expander(number), qel::ON);
        setEXBPwrState(number, state);
    } else if (board.type == QELComponent::CSB) {
        if (opens && number < qel::CSB_COUNT) state = switchPorts(CSB(number), qel::ON);
        setCSBPwrState(number, state);
    }
}

// A board's console bus is open to the main and caged off from the spare.
void FailoverMgr::setEXBPwrState(unsigned exb, qel::OnOff state) {
    const qel::RoleType ownRole = role;
    if (ownRole == qel::UNKNOWN_ROLE || exb >= qel::EXB_COUNT) return;

    if (state == qel::ON) {
        const QELComponent board(QELComponent::EXPANDER, static_cast<int>(exb));
        const bool caged = ownRole == qel::SPARE;
        const auto sc = static_cast<char>(localSCNum);
        if (const int rc = caged ? pFOConfig->enableCBusCaging(sc, board.instance)
                                 : pFOConfig->disableCBusCaging(sc, board.instance)) {
            QEL_LOG(Severity::Err, caged ? ERROR_ENABLING_EXB_SDI_CAGE : ERROR_DISABLING_EXB_SDI_CAGE,
                    board.msgString(), rc);
        }
    }
    boardPower.record(BoardPowerMask::exbBit(exb), state);
}

void FailoverMgr::setCSBPwrState(unsigned csb, qel::OnOff state) {
    if (role == qel::UNKNOWN_ROLE) return;

    if (csb < qel::CSB_COUNT) {
        if (state == qel::ON && role == qel::MAIN) configureMelkInterruptsOnce();
        const bool wasOn = boardPower.record(BoardPowerMask::csbBit(csb), state);
        if (state == qel::ON && !wasOn) pHASram->initSram(qel::NO);
    }
    anyCSBOn = isCSBOn(0) || isCSBOn(1);
}

bool FailoverMgr::isEXBCurrentlyOff(unsigned exb) {
    if (!isEXBOn(exb)) return true;

    switch (getRole()) {
        case qel::MAIN: return offOnMain(Expander(exb));
        case qel::SPARE: return PeerClient(config).isEXBCurrentlyOff(exb).value_or(false);
        default: return false;
    }
}

bool FailoverMgr::isCSBCurrentlyOff(unsigned csb, qel::YesNo alwaysAsk) {
    const bool recordedOff = !isCSBOn(csb);
    if (recordedOff && alwaysAsk != qel::YES) return true;

    const qel::RoleType ownRole = role;
    if (ownRole == qel::SPARE) {
        // Waiting for a main that is known not to answer would only delay the takeover.
        if (getI2NetTestResult() == fmshare::FAILED) return recordedOff;
        return PeerClient(config).isCSBCurrentlyOff(csb).value_or(recordedOff);
    }
    if (!hasOrTakesMainRole(ownRole)) return recordedOff;

    const auto ask = [&] { return offOnMain(CSB(csb), ownRole == qel::MAIN); };
    return alwaysAsk == qel::YES ? ask() : boardPower.refresh(BoardPowerMask::csbBit(csb), ask);
}
