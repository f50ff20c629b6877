/*
 * Turns the recorded state of one controller's hardware into real processes and links. Requests
 * act through stop() and scheduleBoot(); a reset only notes a time, and the settle() that finds it
 * past does the booting. The setters remember what they last did and return early if nothing
 * changes, so settle() can be called as often as wanted. The file with the first process' number
 * tells the outside that the controller runs, which is why it is written late and removed early.
 */
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>

#include <libQOZ/LogMessage.h>
#include <sim/pair/rig/Slot.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sim {
namespace {

// A takeover counts on the old MAIN staying away until the new one's heartbeat has started. Part of a
// takeover is real work, which a faster clock does not shorten.
constexpr std::chrono::duration<double> RESET_TIME = 10s;
// Lower bound for fast clocks: at speed 4 a reset takes 10 / 4 = 2.5 s, at speed 20 it takes 1 s
// instead of 0.5 s.
constexpr std::chrono::duration<double> SHORTEST_RESET = 1s;

constexpr int AMPLE_MEMORY_KB = 1'048'576;
constexpr int SCARCE_MEMORY_KB = 4'096;

double clockSpeedIn(const Words& environment) {
    const std::string prefix = "QEL_CLOCK_SPEED=";
    for (const std::string& setting : environment) {
        if (setting.starts_with(prefix)) return std::stod(setting.substr(prefix.size()));
    }
    return 1;
}

}  // namespace

void mustRun(const Words& command) {
    const Result result = capture({.command = command, .directory = "."});
    if (result.status != 0) throw std::runtime_error(join(command, " ") + " failed: " + result.err);
}

// `memoryShort` is still unset here and so differs from false, which makes this call write the
// file whatever it held before.
Slot::Slot(const Site& site, const Chassis& chassis, int number) : site(site), chassis(chassis), sc(number) {
    setMemoryShort(false);
}

// Forgets a scheduled boot before anything else, so that it is not tried again, even if this one
// returns early or throws.
void Slot::boot() {
    bootTime.reset();
    if (firstProcess || state().has(Fault::Power)) return;

    const qel::UniqueFd console = openToAppend(site.consoleOf(sc));
    if (!chassis.powerOnSelfTest(sc)) {
        // What the controller's firmware says before it halts: nothing of the system runs to say more.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char stamp[64];
        localtime_r(&now, &local);
        const std::string line = std::string(stamp, std::strftime(stamp, sizeof stamp, TIME_FORMAT, &local)) +
                                 controllerName(sc) +
                                 " POST: the power-on self-test FAILED; halted until the fault is repaired\n";
        checked(static_cast<int>(write(console.get(), line.data(), line.size())), site.consoleOf(sc));
        return;
    }
    firstProcess.emplace(
        Launch{.command = {PAIR_SCRIPTS "/boot", std::to_string(sc)},
               .environment = site.environment(sc),
               .directory = ".",
               .output = console.get(),
               .errors = console.get(),
               .newNamespaces = CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWNET});
    if (!firstProcess->awaitReady()) {
        stop(RunState::Halted);
        throw std::runtime_error(controllerName(sc) + " did not boot:\n" + textOf(site.consoleOf(sc)));
    }
    // The flag may still describe the previous controller's link. The new link counts as up, so
    // that an external network fault that is already present takes it down.
    externalLinkUp = true;
    setExternalLink(!state().has(Fault::ExternalNet));
    // Comes last, so that nobody enters a controller that is only half booted.
    replaceText(site.firstProcessOf(sc), std::to_string(firstProcess->pid));
}

// The first process waits for this word. Dropping the line afterwards makes a second call do
// nothing.
void Slot::startDaemons() {
    if (!firstProcess || !firstProcess->line) return;
    sendMessage(firstProcess->line.get(), "go\n");
    firstProcess->line.reset();
}

void Slot::carryOut(Request request) {
    const bool off = state().runState == RunState::Off;
    switch (request) {
        case Request::Halt:
            if (firstProcess) stop(RunState::Halted);
            break;
        case Request::PowerOff: stop(RunState::Off); break;
        case Request::Reset:
            if (!off) scheduleBoot();
            break;
        case Request::PowerOn:
            if (off && !state().has(Fault::Power)) scheduleBoot();
            break;
    }
}

void Slot::scheduleBoot() {
    // Must come before the time is set, because stop() clears it.
    stop(RunState::Halted);
    const auto time = std::max(RESET_TIME / clockSpeedIn(site.environment(sc)), SHORTEST_RESET);
    bootTime = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(time);
}

// The order matters: memory applies to a stopped controller too, and a lost power supply cancels a
// boot that is due. Link and freeze come last, as they need a running controller, possibly one
// booted just now.
void Slot::settle() {
    setMemoryShort(state().has(Fault::Memory));
    if (state().has(Fault::Power) && state().runState != RunState::Off) stop(RunState::Off);
    if (bootTime && *bootTime <= std::chrono::steady_clock::now()) {
        boot();
        startDaemons();
    }
    if (!firstProcess) return;
    setExternalLink(!state().has(Fault::ExternalNet));
    setFrozen(state().has(Fault::Freeze));
}

void Slot::stop(RunState now) {
    bootTime.reset();
    if (firstProcess) {
        // The kernel closes the connections of dying processes. Without power the peer must not hear of it.
        if (now == RunState::Off) unplug();
        killProcesses();
        unplug();
    }
    chassis.noteStopped(sc, now);
}

// Needs a first process. Its death ends the whole PID namespace, and SIGKILL works on frozen
// processes too. The next controller starts unfrozen, so the flag is cleared.
void Slot::killProcesses() {
    fs::remove(site.firstProcessOf(sc));
    kill(firstProcess->pid, SIGKILL);
    waitFor(firstProcess->pid);
    firstProcess.reset();
    frozen = false;
}

// The kernel removes the cables of a dead controller too, but only when it gets round to it.
void Slot::unplug() const {
    const std::string name = controllerName(sc);
    // With -force, ip goes on to the second link if the first is already gone. The result is
    // ignored, since stop() may call this twice.
    capture({.command = {"ip", "-force", "-batch", "-"}},
            "link delete i2-" + name + "\nlink delete ext-" + name + "\n");
}

// The file is gone before the processes stop and returns only after they go on, so it does not
// name a frozen controller. The signal to -1 spares its sender and the namespace's first process.
// If the command fails, `frozen` keeps its value and the next settle() tries again.
void Slot::setFrozen(bool wanted) {
    if (frozen == wanted) return;
    const std::string first = std::to_string(firstProcess->pid);
    if (wanted) fs::remove(site.firstProcessOf(sc));
    // To all of a PID namespace in one call, which no process can escape by forking.
    mustRun({"nsenter", "--target", first, "--pid", "sh", "-c",
             wanted ? "kill -s STOP -- -1" : "kill -s CONT -- -1"});
    if (!wanted) replaceText(site.firstProcessOf(sc), first);
    frozen = wanted;
}

void Slot::setExternalLink(bool up) {
    if (externalLinkUp == up) return;
    mustRun({"ip", "link", "set", "dev", "ext-" + controllerName(sc), up ? "up" : "down"});
    externalLinkUp = up;
}

// Read by the controller's swap command.
void Slot::setMemoryShort(bool wanted) {
    if (memoryShort == wanted) return;
    replaceText(site.hardware() + "/free-memory-" + controllerName(sc),
                std::to_string(wanted ? SCARCE_MEMORY_KB : AMPLE_MEMORY_KB) + "\n");
    memoryShort = wanted;
}

void Slot::setDiskFull(bool full) const {
    chassis.journal().record(sc, full ? "break disk" : "repair disk");
    const std::string path = site.of(sc, "disk/ballast");
    if (!full) {
        fs::remove(path);
        return;
    }
    // The controller may take or give back some space meanwhile.
    const qel::UniqueFd ballast = openToAppend(path);
    // Reserves from the ballast's end until nothing is left. With 300 MB free the first round
    // takes them all; if the controller then deletes 2 MB, the next round adds those. ENOSPC means
    // that space shrank after it was measured, so it is measured again.
    while (const auto left = static_cast<off_t>(fs::space(path).available)) {
        const int error = posix_fallocate(ballast.get(), static_cast<off_t>(fs::file_size(path)), left);
        if (error != 0 && error != ENOSPC) throw std::system_error(error, std::generic_category(), path);
    }
}

}  // namespace sim
