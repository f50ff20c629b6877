#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include <libKEST/FailoverMgrProxy.h>

#include "Probe.h"

namespace probe {
namespace {

using namespace fmshare;

const char* textOf(qel::YesNo answer) { return answer == qel::YES ? "YES" : "NO"; }
const char* textOf(qel::PassFail result) { return result == qel::PASS ? "PASS" : "FAIL"; }

int role(Step& step) {
    qel::RoleType role = qel::UNKNOWN_ROLE;
    const int status = FailoverMgrProxy().getRole(role, step.extCode);
    step.show("role", role);
    return status;
}

// From that many threads at once, each with a proxy of its own, and from each again after the pause: the
// slowest answer of each round, in milliseconds.
int roles(Step& step) {
    using Clock = std::chrono::steady_clock;
    const int threads = step.number(0);
    const auto pause = std::chrono::seconds(step.number(1));
    std::atomic<int> status = 0;
    std::array<std::atomic<long>, 2> slowest{};
    std::latch ready(threads);
    std::latch answered(threads);
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < threads; ++i) {
            callers.emplace_back([&] {
                FailoverMgrProxy proxy;
                ready.arrive_and_wait();
                for (std::atomic<long>& round : slowest) {
                    const auto asked = Clock::now();
                    qel::RoleType role = qel::UNKNOWN_ROLE;
                    int extCode = 0;
                    if (const int result = proxy.getRole(role, extCode); result != 0) status = result;
                    const long took =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                    for (long seen = round; took > seen && !round.compare_exchange_weak(seen, took);) {
                    }
                    if (&round == &slowest.front()) {
                        answered.arrive_and_wait();
                        std::this_thread::sleep_for(pause);
                    }
                }
            });
        }
    }
    step.show("slowest", slowest[0].load()).show("again", slowest[1].load());
    return status;
}

int state(Step& step) {
    qel::YesNo activated = qel::NO;
    qel::YesNo enabled = qel::NO;
    const int status = FailoverMgrProxy().getFailoverState(activated, enabled, step.extCode);
    step.show("activated", textOf(activated)).show("enabled", textOf(enabled));
    return status;
}

int faults(Step& step) {
    std::list<FOFaultType> faults;
    const int status = FailoverMgrProxy().getFODisablingFaultList(faults, step.extCode);
    step.show("count", faults.size());
    for (const FOFaultType fault : faults) step.record("fault").show("number", +fault).show("text", fault);
    return status;
}

int interfaces(Step& step) {
    std::list<XNetIfType> interfaces;
    const int status = FailoverMgrProxy().getXNetIfList(interfaces, step.extCode);
    step.show("count", interfaces.size());
    for (const auto& one : interfaces)
        step.record("interface").show("name", one.name).show("state", one.status);
    return status;
}

template <qel::YesNo inject>
int injectFault(Step& step) {
    return FailoverMgrProxy().injectFault(static_cast<TestType>(step.number(0)), inject);
}

int versions(Step& step) {
    QELVersions versions;
    const int status = FailoverMgrProxy().getQELVersions(versions, step.extCode);
    step.show("local", versions.local).show("remote", versions.remote);
    return status;
}

void showCommunity(Step& step, const MANCommunityEntry& community) {
    step.record("community").show("name", community.name).show("state", community.groupStatus);
    for (const MANIfEntry& one : community.ifEntries) {
        step.record("interface").show("text1", one.text1).show("text2", one.text2).show("text3", one.text3);
        step.show("state", one.status).show("logical", one.logical);
    }
}

void showController(Step& step, const FOSCStatusEntry& sc) {
    step.record("controller").show("name", sc.name).show("role", sc.role).show("clock", sc.clockResult);
    step.show("i2", sc.i2NetResult).show("daemons", sc.daemonState);
    for (const auto& disk : *sc.disks) {
        step.record("disk").show("device", disk.device);
        step.show("threshold", disk.threshold).show("available", disk.available);
    }
    step.record("memory").show("threshold", sc.memory->threshold).show("available", sc.memory->available);
    for (const auto& community : *sc.communities) showCommunity(step, community);
    for (const auto& path : *sc.consoleBus) {
        step.record("cbus").show("name", path.name).show("result", textOf(path.result));
    }
}

int fullStatus(Step& step) {
    std::list<FOSCStatusEntry>* controllers = nullptr;
    std::list<FOHASRAMStatusEntry>* srams = nullptr;
    qel::YesNo phaseLocked = qel::NO;
    const int status = FailoverMgrProxy().getFOStatus(controllers, phaseLocked, srams, step.extCode);
    if (controllers != nullptr && srams != nullptr) {
        step.show("phase-locked", textOf(phaseLocked)).show("controllers", controllers->size());
        for (const auto& sram : *srams) {
            step.record("sram").show("name", sram.name).show("result", textOf(sram.result));
            step.show("code", sram.code);
        }
        for (const auto& controller : *controllers) showController(step, controller);
    }
    releaseFOStatus(controllers);
    delete srams;
    return status;
}

constexpr Verb VERBS[] = {
    {"role", "", role},
    {"roles", "THREADS PAUSE-SECONDS", roles},
    {"activate", "", [](Step& step) -> int { return FailoverMgrProxy().activateFailover(step.extCode); }},
    {"deactivate", "", [](Step& step) -> int { return FailoverMgrProxy().deactivateFailover(step.extCode); }},
    {"force", "", [](Step& step) -> int { return FailoverMgrProxy().forceFailover(step.extCode); }},
    {"state", "", state},
    {"faults", "", faults},
    {"interfaces", "", interfaces},
    {"inject", "TEST-NUMBER", injectFault<qel::YES>},
    {"clear", "TEST-NUMBER", injectFault<qel::NO>},
    {"versions", "", versions},
    {"status", "", fullStatus},
};

}  // namespace

std::span<const Verb> failoverVerbs() { return VERBS; }

}  // namespace probe
