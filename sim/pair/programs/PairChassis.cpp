// The process that holds a pair together, outside both controllers. It assembles the machine, and then
// carries out what the controllers ask of the hardware and what Site::request asks of the machine.

#include <fcntl.h>
#include <sys/socket.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <sim/pair/rig/Site.h>
#include <sim/pair/rig/Slot.h>

namespace sim {
namespace {

Fault faultNamed(const std::string& name) {
    for (const Fault fault : {Fault::Power, Fault::Freeze, Fault::SelfTest, Fault::ExternalNet, Fault::Memory,
                              Fault::Clock, Fault::ConsoleBus}) {
        if (name == nameOf(fault)) return fault;
    }
    throw std::runtime_error("there is no fault '" + name + "'");
}

class Machine {
public:
    explicit Machine(const Site& site)
        : chassis(site.hardware()), slots{Slot(site, chassis, 0), Slot(site, chassis, 1)} {}

    [[noreturn]] void followHardware() {
        for (;;) {
            const auto seen = chassis.changes();
            chassis.waitForChange(seen, serveHardware());
        }
    }

    [[noreturn]] void serveOutside(int listener) {
        for (;;) {
            const qel::UniqueFd caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            sendMessage(caller.get(), answer(split(receiveMessage(caller.get()), ' ')));
            chassis.announceChange();  // A boot may have been scheduled.
        }
    }

private:
    // Gives the time until there is more to do.
    Chassis::Patience serveHardware() {
        const std::scoped_lock lock(mutex);
        Chassis::Patience patience;
        for (const int sc : {0, 1}) {
            try {
                chassis.serveRequests(sc, [&](Request request) { slots.at(sc).carryOut(request); });
                slots.at(sc).settle();
            } catch (const std::exception& failure) {
                std::cerr << failure.what() << '\n';
            }
            if (const auto boot = slots.at(sc).nextBoot()) {
                const auto left =
                    std::max(*boot - std::chrono::steady_clock::now(), std::chrono::nanoseconds(0));
                patience = std::min(left, patience.value_or(left));
            }
        }
        return patience;
    }

    std::string answer(const Words& words) {
        try {
            const std::string& verb = words.at(0);
            if (verb == "reset") {
                chassis.request(scNumberOf(words.at(1)), Request::Reset);
                return Site::DONE;
            }
            const std::scoped_lock lock(mutex);
            if (verb == "boot") {
                boot(Words(words.begin() + 1, words.end()));
            } else if (words.size() == 2) {
                setMachineFault(words[1], verb == "break");
            } else {
                setControllerFault(scNumberOf(words.at(2)), words[1], verb == "break");
            }
            return Site::DONE;
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    void boot(const Words& controllers) {
        for (const std::string& name : controllers) slots.at(scNumberOf(name)).boot();
        for (Slot& slot : slots) slot.startDaemons();
    }

    void setMachineFault(const std::string& name, bool present) {
        if (name == "i2") {
            // With the switch between them dead, both ends keep their carrier and hear nothing.
            chassis.journal().record(Journal::CHASSIS, present ? "break i2" : "repair i2");
            mustRun({"ip", "link", "set", "dev", "i2", present ? "down" : "up"});
        } else if (name == "heartbeat") {
            chassis.setHeartbeatLinesCut(present);
        } else if (name == "csb0" || name == "csb1") {
            chassis.setCsbPower(name == "csb0" ? 0 : 1, !present);
        } else {
            throw std::runtime_error("there is no fault '" + name + "'");
        }
    }

    void setControllerFault(int sc, const std::string& name, bool present) {
        Slot& slot = slots.at(sc);
        if (name == "disk") return slot.setDiskFull(present);

        const Fault fault = faultNamed(name);
        const ControllerState& state = chassis.controller(sc);
        if (fault == Fault::Freeze && present && state.runState != RunState::Running) {
            throw std::runtime_error(controllerName(sc) + " is not running");
        }
        chassis.setFault(sc, fault, present);
        slot.settle();
        if (fault == Fault::Power && !present && state.runState == RunState::Off) boot({controllerName(sc)});
    }

    const Chassis chassis;
    std::mutex mutex;  // Guards the slots.
    std::array<Slot, qel::SC_COUNT> slots;
};

// Kept until the process ends. That is how others find this process, and know that it lives.
void takeLock(const Site& site) {
    const int lock = checked(open(site.lock().c_str(), O_RDWR | O_CLOEXEC), site.lock());
    checked(lockf(lock, F_TLOCK, 0), site.lock());
}

void assemble(const Site& site, Words layers) {
    keepMountsPrivate();
    checked(chdir(site.path().c_str()), site.path());
    std::filesystem::create_directory(site.hardware());
    Chassis::create(site.hardware());
    layers.insert(layers.begin(), PAIR_SCRIPTS "/assemble");
    mustRun(layers);
}

qel::UniqueFd listenForRequests() {
    const qel::UniqueFd here(checked(open(".", O_PATH | O_CLOEXEC), "."));
    const sockaddr_un address = Site::requestAddress(here.get());
    qel::UniqueFd listener(checked(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0), "socket"));
    checked(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
    checked(listen(listener.get(), SOMAXCONN), "listen");
    return listener;
}

[[noreturn]] void run(const Site& site, const Words& layers) {
    takeLock(site);
    assemble(site, layers);
    const qel::UniqueFd listener = listenForRequests();
    Machine machine(site);
    std::thread(&Machine::serveOutside, &machine, listener.get()).detach();
    sendMessage(STDIN_FILENO, "ready\n");
    machine.followHardware();
}

}  // namespace
}  // namespace sim

// usage: pair-chassis DIRECTORY LAYER...
int main(int argc, char** argv) {
    try {
        if (argc < 3 || getpid() != 1) throw std::runtime_error("run ./pair instead");
        sim::run(sim::Site(argv[1]), sim::Words(argv + 2, argv + argc));
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return EXIT_FAILURE;
    }
}
