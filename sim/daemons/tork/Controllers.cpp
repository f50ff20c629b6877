/*
 * Handles the role, clock and power calls of one controller and its view of the other. Roles and
 * clocks are tied together: a controller may prepare to become main only while its clock is locked
 * to the one that drives the boards, and on becoming main it makes its own clock that source.
 * Changes to the other controller go through the chassis as requests, while its state is read
 * directly.
 */
#include <cmath>

#include <platform/proxies/SCCSRProxy.h>

#include "daemons/tork/Objects.h"

namespace sim::tork {
namespace {

constexpr double LOCK_RANGE_MHZ = 0.5;
constexpr double MAX_CLOCK_MHZ = 1000;

bool isController(qel::ClockSrc source) {
    return source == qel::CLOCK_FROM_SC0 || source == qel::CLOCK_FROM_SC1;
}

// A controller locks to the one that drives the boards. When that one has stopped, it drives them itself.
bool isPhaseLocked(Host host) {
    const ControllerState& source = host.chassis.controller(host.chassis.state().clockSource);
    const double apart = source.clock.load().megahertz() - host.controller().clock.load().megahertz();
    // With the source at 75.0 MHz, an own clock of 75.4 is in range and one of 75.6 is not. If
    // this controller is the source itself, the difference is 0. A PhaseLock fault overrides both.
    const bool inRange = source.runState != RunState::Running || std::abs(apart) <= LOCK_RANGE_MHZ;
    return inRange && !host.controller().has(Fault::PhaseLock);
}

qel::RoleType roleOf(TORKRoleType role) {
    switch (role) {
        case TORK_BECOMING_MAIN: return qel::BECOMING_MAIN;
        case TORK_MAIN: return qel::MAIN;
        case TORK_SPARE: return qel::SPARE;
        default: return qel::UNKNOWN_ROLE;
    }
}

int setRole(Host host, TORKRoleType role) {
    // Anything but the three roles that roleOf knows is refused before any state changes.
    if (roleOf(role) == qel::UNKNOWN_ROLE) return Status::BadArgument;
    // Only this step tests the lock. A refusal is recorded and leaves the old role in place.
    if (role == TORK_BECOMING_MAIN && !isPhaseLocked(host)) {
        host.record("tork refused becoming-main");
        return SC_SYS_CLOCKS_NOT_PHASE_LOCKED;
    }
    // The clock source moves with the final step to main, not while the controller is still
    // becoming main.
    if (role == TORK_MAIN) host.chassis.state().clockSource = qel::clockFrom(host.sc);
    host.controller().role = role;
    host.recordRole("tork", roleOf(role));
    return 0;
}

void addDevicePresence(DoorObject& object, Host host) {
    object.on(TorkMethod::SetRole, [host](TORKRoleType role) { return setRole(host, role); });
    onQuery(object, TorkMethod::GetRole, [host] { return roleOf(host.controller().role); });
    onSetting(object, TorkMethod::SetAllManualOverrides, host.chassis.state().manualClockOverride);
    object.on(TorkMethod::SetAllClockSources, [host](qel::ClockSrc source) {
        // ClockSrc has to name one of the two controllers, since the value is later used to look
        // up the controller that drives the boards.
        if (!isController(source)) return Status::BadArgument;
        host.chassis.state().clockSource = source;
        host.record("tork clock-source " + controllerName(source));
        return Status::Ok;
    });
}

void addLocalController(DoorObject& object, Host host) {
    ControllerState& self = host.controller();
    onQuery(object, TorkMethod::GetSCNum, [host] { return static_cast<unsigned char>(host.sc); });
    onQuery(object, TorkMethod::IsClockPhaseLocked, [host] { return qel::yesIf(isPhaseLocked(host)); });
    onSetting(object, TorkMethod::SetManualOverride, self.manualClockOverride);
    onSetting(object, TorkMethod::SetTime, self.timeOfDay);

    object.on(TorkMethod::GetInputClockStatus, [host](qel::ClockSrc source,
                                                      SCCSRProxy::OkBadUnknown& status) {
        if (!isController(source)) return Status::BadArgument;
        const ControllerState& from = host.chassis.controller(source);
        // Only a controller that is off or has a clock fault gives BAD. One that is in another
        // state without running still counts as a working input.
        status = from.runState == RunState::Off || from.has(Fault::Clock) ? SCCSRProxy::BAD : SCCSRProxy::OK;
        return Status::Ok;
    });
    object.on(TorkMethod::GetClock, [&self](qel::ClockDevice& device, double& megahertz) {
        // Copied once, so that device and frequency come from the same setting even if SetClock
        // replaces it meanwhile.
        const ClockSetting clock = self.clock;
        device = clock.device;
        megahertz = clock.megahertz();
        return Status::Ok;
    });
    object.on(TorkMethod::SetClock, [&self](qel::ClockDevice device, double megahertz) {
        const bool known = device >= qel::CLOCK_OSCILLATOR_0 && device <= qel::CLOCK_SYNTHESIZER;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. The limit of 1000 MHz is itself outside the range.
        if (!known || !(megahertz > 0 && megahertz < MAX_CLOCK_MHZ)) return Status::BadArgument;
        // Kept in whole kilohertz: 75.25 MHz becomes 75250.
        self.clock = ClockSetting{device, static_cast<std::uint32_t>(std::lround(megahertz * 1000))};
        return Status::Ok;
    });
}

void addOtherController(DoorObject& object, Host host) {
    const int peer = peerOf(host.sc);
    const ControllerState& other = host.chassis.controller(peer);
    // Shared by reset and power. A request that the chassis does not report as done comes back as
    // ETIMEDOUT.
    const auto request = [host, peer](Request what) {
        return host.chassis.request(peer, what) ? 0 : ETIMEDOUT;
    };

    object.on(TorkMethod::Reset, [request](qel::ResetType type) {
        return type == qel::RESET_CONTROLLER ? request(Request::Reset) : Status::BadArgument;
    });
    onQuery(object, TorkMethod::GetPower,
            [&other] { return other.runState == RunState::Off ? PowerState::Off : PowerState::On; });
    object.on(TorkMethod::SetPower, [request, &other](qel::OnOff power) {
        if (power == qel::OFF) return request(Request::PowerOff);
        // With a power fault the peer is not even asked to start. Switching it off is requested
        // regardless of that fault.
        return other.has(Fault::Power) ? EIO : request(Request::PowerOn);
    });
}

}  // namespace

void addControllers(DaemonDoor& door, Host host) {
    addDevicePresence(door.object(TorkObject::DevicePresence), host);
    addLocalController(door.object(TorkObject::LocalController), host);
    addOtherController(door.object(TorkObject::OtherController), host);
}

}  // namespace sim::tork
