#pragma once

#include <optional>

#include <platform/os/Clock.h>
#include <sim/chassis/Chassis.h>
#include <sim/pair/rig/Site.h>

namespace sim {

// The place of one controller in the machine: makes its processes, cables and disk follow the state of
// the hardware. Lives in the chassis process. For one thread at a time, which must never end: the
// controller would die with it.
class Slot {
public:
    Slot(const Site& site, const Chassis& chassis, int number);

    // Booting has two halves, so that both controllers can start their daemons at the same moment.
    // Nothing happens to a controller that is running, has no power or fails its self-test.
    void boot();
    void startDaemons();

    void carryOut(Request request);

    // Gives effect to the faults, and boots if a reset is over.
    void settle();
    // When settle() has something to do although nothing has changed.
    std::optional<qel::Deadline> nextBoot() const { return bootTime; }

    void setDiskFull(bool full) const;

private:
    const ControllerState& state() const { return chassis.controller(sc); }

    void scheduleBoot();
    void stop(RunState now);
    void killProcesses();
    void unplug() const;
    void setFrozen(bool wanted);
    void setExternalLink(bool up);
    void setMemoryShort(bool wanted);

    const Site& site;
    const Chassis& chassis;
    const int sc;

    std::optional<Service> firstProcess;
    std::optional<qel::Deadline> bootTime;
    bool frozen = false;
    bool externalLinkUp = true;
    std::optional<bool> memoryShort;
};

// Runs a command in the chassis' namespaces. Throws what it says if it fails.
void mustRun(const Words& command);

}  // namespace sim
