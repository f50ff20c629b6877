#include "scenarios/chaos/Storm.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include "scenarios/chaos/Observations.h"

namespace chaos {
namespace {

using namespace std::chrono_literals;

// Looks often, because what it waits for is over in milliseconds.
bool comesSoon(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// By its pid, so that the same process is continued. Gives that pid.
int stop(const test::Controller& sc, const std::string& daemon) {
    const int pid = sc.pidOf(daemon);
    if (pid == 0 || !sc.run({"kill", "-s", "STOP", std::to_string(pid)}).ok()) {
        throw std::runtime_error(daemon + " is not running on " + sc.name());
    }
    return pid;
}

}  // namespace

void Storm::take(const Step& step) {
    const test::Controller& sc = controllerFor(step.target);
    std::this_thread::sleep_for(step.pause);
    const bool atItsMoment = await(step.moment);
    pair.chassis().journal().record(step.target == Target::Machine ? sim::Journal::CHASSIS : sc.number(),
                                    "** " + step.text());
    try {
        carryOut(step, sc);
    } catch (const std::runtime_error&) {
        // What does not run can be neither killed, stopped nor frozen.
        if (step.action != Action::Kill && step.action != Action::Stop && step.part != "freeze") throw;
        ++figures["faults without a victim"];
        return;
    }
    ++figures[step.name()];
    if (!step.isFault()) return;
    ++figures["faults"];
    if (atItsMoment)
        ++figures[step.moment == Moment::Transfer ? "faults in a transfer" : "faults in a role change"];
}

void Storm::repairAll() {
    while (!broken.empty()) repair(broken.front().part);
    calls.clear();
}

const test::Controller& Storm::controllerFor(Target target) {
    for (const int sc : {0, 1}) {
        if (pair.chassis().controller(sc).role == TORK_MAIN) lastMain = sc;
    }
    return pair.sc(target == Target::Spare ? sim::peerOf(lastMain) : lastMain);
}

bool Storm::await(Moment moment) const {
    if (moment == Moment::Transfer) return comesSoon([&] { return !workFiles(pair.sc(lastMain)).empty(); });
    if (moment == Moment::Any) return false;

    const auto roleEvents = [&] { return test::occurrences(pair.journal(), " role "); };
    return comesSoon([&, before = roleEvents()] { return roleEvents() > before; });
}

void Storm::carryOut(const Step& step, const test::Controller& sc) {
    // The caller may be left waiting by the next fault, and the storm does not wait with it.
    const auto call = [&](const char* verb) { calls.push_back(sc.start({"timeout", "10", "probe", verb})); };
    switch (step.action) {
        case Action::Break:
            step.target == Target::Machine ? pair.breakPart(step.part) : sc.breakPart(step.part);
            broken.push_back({step.part, step.target == Target::Machine ? nullptr : &sc});
            break;
        case Action::Repair: repair(step.part); break;
        case Action::Kill: sc.signal(step.part, SIGKILL); break;
        case Action::Stop: broken.push_back({step.part, &sc, stop(sc, step.part)}); break;
        case Action::Reset: sc.reset(); break;
        case Action::Failover: call("force"); break;
        case Action::Activate: call("activate"); break;
        case Action::Deactivate: call("deactivate"); break;
    }
}

void Storm::repair(const std::string& part) {
    const auto fault = std::ranges::find(broken, part, &Broken::part);
    if (fault == broken.end()) return;
    if (fault->stopped != 0) {
        // It may have been killed or reset meanwhile; a process that has its pid now is not stopped.
        fault->sc->run({"kill", "-s", "CONT", std::to_string(fault->stopped)});
    } else {
        fault->sc != nullptr ? fault->sc->repair(part) : pair.repair(part);
    }
    broken.erase(fault);
}

}  // namespace chaos
