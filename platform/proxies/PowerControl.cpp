/*
 * Switches and queries the power of one part, and refuses parts outside the range of their kind.
 */
#include <libQELMsg/Messages.h>
#include <platform/proxies/PowerControl.h>
#include <platform/proxies/Protocol.h>

// An out-of-range number still forms an id, possibly that of another part: 595 + 18 is 613, the
// first CSB. The methods therefore test `present` before they send.
PowerControl::PowerControl(TORKOBJECTID first, int number, int count)
    : DaemonProxy(first + number, TORK_DOOR), present(number >= 0 && number < count) {}

int PowerControl::isOn(bool& on) const {
    if (!present) return COMPONENT_NOT_PRESENT;
    PowerState state{};
    // On failure `on` keeps its old value.
    if (const int rc = call(TorkMethod::GetPower, std::tuple(), state); rc != 0) return rc;
    on = state != PowerState::Off;
    return state == PowerState::OnWithoutConsoleBus ? BOARD_ON_BUT_CONBUS_DISABLED : 0;
}

int PowerControl::setConsoleBusPorts(qel::OnOff state) const {
    return present ? call(TorkMethod::SetConsoleBusPorts, std::tuple(state)) : COMPONENT_NOT_PRESENT;
}
