#include "scenarios/chaos/Audit.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "scenarios/chaos/Hostile.h"
#include "scenarios/fixture/Audit.h"

namespace chaos {
namespace {

using test::Controller;

// What a daemon may add once and keep: a full pool of door threads, each with its connections and with the
// stack and the memory arena of its own that it keeps (650 KB a thread, seen when many users' calls had
// filled the pool), and each connection that has carried a large request (an HA-SRAM record to the
// hardware-access daemon) with the memory file that it keeps for them, two descriptors.
constexpr int POOL_THREADS = 16;
constexpr Resources ALLOWANCE{.threads = POOL_THREADS,
                              .sockets = 64,
                              .otherDescriptors = 6 + 2 * POOL_THREADS,
                              .children = 0,
                              .residentKilobytes = 1'024 * POOL_THREADS};

// The README's rule: "There can be two MAINs when both the I2 network and the heartbeat are cut", and the
// heartbeat goes through tork on both controllers: one whose tork is stopped neither raises nor hears it.
bool bothPathsWereCut(const Events& events) {
    std::set<std::string> cut;
    std::array<bool, qel::SC_COUNT> torkStopped{};
    for (const auto& [time, sc, event] : events) {
        for (const std::string path : {"i2", "heartbeat"}) {
            if (event == "break " + path) cut.insert(path);
            if (event == "repair " + path) cut.erase(path);
        }
        if (event.starts_with("** repair tork")) torkStopped = {};
        if (sc == 0 || sc == 1) {
            if (event.starts_with("** stop tork")) torkStopped.at(sc) = true;
            if (event == "boot") torkStopped.at(sc) = false;
        }
        const bool heartbeatCut = cut.contains("heartbeat") || torkStopped[0] || torkStopped[1];
        if (cut.contains("i2") && heartbeatCut) return true;
    }
    return false;
}

}  // namespace

bool diedUnsupervised(const Events& events, int sc, const std::string& killed) {
    bool unsupervised = false;
    for (const auto& [time, where, event] : events) {
        if (where != sc) continue;
        if (event == "boot") unsupervised = false;
        if (event.starts_with("** kill wix")) unsupervised = true;
        if (unsupervised && event.starts_with("** kill " + killed)) return true;
    }
    return false;
}

// The README's rule: "If tork dies on the MAIN while its wix is down, so that nothing restarts it, the
// HA-SRAM service waits for it without limit, ... Reset that controller." Its wix was down when its tork
// was killed, or was killed before it had started tork again.
bool torkDiedUnsupervised(const Events& events, int sc) {
    bool wixDown = false;
    bool torkDown = false;
    for (const auto& [time, where, event] : events) {
        if (where != sc) continue;
        if (event == "boot") wixDown = torkDown = false;
        if (event == "started tork") torkDown = false;
        if (event.starts_with("** kill tork on the main")) torkDown = true;
        if (event.starts_with("** kill wix")) wixDown = true;
        if (wixDown && torkDown) return true;
    }
    return false;
}

namespace {

// A MAIN that fails over believing I2 to work hands the clocks over and stops its heartbeat before it
// calls the spare; if the call cannot be made it stays MAIN, silent on the heartbeat, and with I2 cut on
// both paths. It began to fail over while I2 was cut, and did not give its role to its siblings.
bool stoppedBeatingForAHandOverWithoutI2(const Events& events, int sc) {
    bool i2Cut = false;
    bool handingOver = false;
    for (const auto& [time, where, event] : events) {
        if (event == "break i2") i2Cut = true;
        if (event == "repair i2") i2Cut = false;
        if (where != sc) continue;
        if (event == "boot" || event == "wix role spare") handingOver = false;
        if (event.starts_with("olm failover") && i2Cut) handingOver = true;
    }
    return handingOver;
}

// The README's rule: "when a controller starts beside a MAIN that is frozen or whose `kest` died while
// `wix` was down", or that stopped beating for a hand-over it could not make: such a MAIN is silent on
// both paths. A takeover resets it; a daemon that is starting takes it for a controller that is off.
bool startedBesideSilentPeer(const Events& events) {
    const auto startedBeside = [&](int sc) {
        const bool silent = happened(events, sc, "break freeze") || diedUnsupervised(events, sc, "kest") ||
                            stoppedBeatingForAHandOverWithoutI2(events, sc);
        return silent && happened(events, sim::peerOf(sc), "started kest");
    };
    return startedBeside(0) || startedBeside(1);
}

bool mayHaveSplit(const Events& events) {
    return bothPathsWereCut(events) || startedBesideSilentPeer(events);
}

// A directory's files are listed as the MAIN finds them, so one that only the spare has is on no list. A file
// is sent with its owner's rights, and a user with neither a platform role nor a place in the list of UIDs
// has none (KESTExec::checkUser): what such a user makes in a listed directory never leaves the MAIN.
std::vector<std::string> differingFiles(const Controller& main, const Controller& spare) {
    std::set<std::string> listed = listedFiles(main);
    for (const std::string& path : ownedBy(main, listed, test::ORDINARY_USER)) listed.erase(path);
    std::vector<std::string> paths;
    for (const std::string& path : listed) {
        if (!spare.exists(path) || spare.read(path) != main.read(path)) paths.push_back(path);
    }
    return paths;
}

// Nothing if there is no such object.
std::optional<std::pair<std::time_t, long>> modifiedAt(const Controller& sc, const std::string& path) {
    std::optional<std::pair<std::time_t, long>> time;
    sc.onDisk([&] {
        struct stat found {};
        if (lstat(path.c_str(), &found) == 0) time.emplace(found.st_mtim.tv_sec, found.st_mtim.tv_nsec);
    });
    return time;
}

// The MAIN sends a file when it changes there, and looks at the spare's copy only in a full synchronisation,
// as after a takeover: what a user writes on the spare stays there until the MAIN's own copy changes.
// appuser's deed goes on where it began when the main role leaves that controller in the storm, as a user's
// program there would, and writes over what the new MAIN sent at once.
bool changedOnSpare(const Controller& main, const Controller& spare, const std::string& path) {
    const auto there = modifiedAt(spare, path);
    const auto here = modifiedAt(main, path);
    return isHeldSharedFile(path) && there && here && *there > *here;
}

// Each path as `ls` shows it there, so that a failure tells whose object differs and how.
std::string describe(const std::vector<std::string>& paths, const Controller& sc) {
    std::string script = "ls -ld";
    for (const std::string& path : paths) script += " '" + path + "'";
    return "\non " + sc.name() + ":\n" + sc.shell(script + " 2>&1").out;
}

// A sanitizer keeps the memory that has been freed, and its own records.
bool withinAllowance(const Resources& now, const Resources& first) {
    const auto within = [&](int Resources::*kind) { return now.*kind <= first.*kind + ALLOWANCE.*kind; };
    return now.threads > 0 && within(&Resources::threads) && within(&Resources::sockets) &&
           within(&Resources::otherDescriptors) && now.children == 0 &&
           (within(&Resources::residentKilobytes) || SANITIZED);
}

std::string describe(const Resources& held) {
    return std::to_string(held.threads) + " threads, " + std::to_string(held.sockets) + " sockets, " +
           std::to_string(held.otherDescriptors) + " other descriptors, " + std::to_string(held.children) +
           " children, " + std::to_string(held.residentKilobytes) + " KB";
}

// What a MAIN has not sent yet is lost only when the main role comes to the other controller after a step
// that could stop that MAIN's work or keep it from the spare, or while such a step cuts the move short. A
// role that moves before any such step, and arrives, moves as an undisturbed failover does, which loses
// nothing. It comes once the other is becoming main, as that one serves clients from then on, though it
// may never get further; it has arrived when that one is main.
bool roleMovedOnceInterrupted(const Round& round, int firstMain, const Events& storm) {
    const auto interrupts = [&](const std::string& event) {
        return std::ranges::any_of(
            round.storm, [&](const Step& step) { return step.interrupts() && event == "** " + step.text(); });
    };
    bool interrupted = false;
    bool moving = false;
    int main = firstMain;
    for (const auto& [time, sc, event] : storm) {
        if (interrupts(event)) {
            if (moving) return true;
            interrupted = true;
        }
        const bool becoming = event == "tork role becoming-main";
        const bool arrived = event == "tork role main";
        if (!becoming && !arrived) continue;
        if (sc == main) {
            moving = moving && !arrived;
            continue;
        }
        if (interrupted) return true;
        main = sc;
        moving = becoming;
    }
    return false;
}

}  // namespace

Promises promisesAfter(const Round& round, const Controller& main, const Events& storm) {
    // With one RAM left, a write that is cut short has no other copy to fall back on.
    const int ramsLost = int{round.breaks("csb0")} + int{round.breaks("csb1")};
    const bool oneMain = !mayHaveSplit(storm);
    return {.copies = !roleMovedOnceInterrupted(round, main.number(), storm),
            .records = oneMain && (ramsLost == 0 || (ramsLost == 1 && !round.interrupts())),
            .oneMain = oneMain};
}

void Audit::expectOneMainAndNoCrash(const Events& events) {
    for (const auto& [rule, evidence] : test::audit(pair)) {
        if (rule == test::Rule::OneMain && mayHaveSplit(events)) excusedBreaches.insert(evidence);
        EXPECT_TRUE(excusedBreaches.contains(evidence)) << "audit: " << evidence;
    }
}

void Audit::expectSameFiles(const Controller& main) {
    const Controller& spare = pair.peerOf(main);
    const bool heldFilesChangedOnSpare = std::exchange(heldFilesChangedOn, std::nullopt) == spare.number();
    const auto differing = [&] {
        std::vector<std::string> paths = differingFiles(main, spare);
        if (heldFilesChangedOnSpare) {
            std::erase_if(paths, [&](const std::string& path) { return changedOnSpare(main, spare, path); });
        }
        return paths;
    };
    EXPECT_TRUE(test::waitUntil("the listed files are the same", [&] { return differing().empty(); }))
        << describe(differing(), main) << describe(differing(), pair.peerOf(main));
}

void Audit::expectNoGrowth() const {
    for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
        EXPECT_TRUE(test::waitUntil("the daemon of " + sc->name() + " holds no more than at first",
                                    [&] { return withinAllowance(resourcesOf(*sc), atFirst); }))
            << describe(resourcesOf(*sc)) << "; at first " << describe(atFirst);
    }
}

void Audit::excuseWorkFiles() { excusedWorkFiles = {workFiles(pair.sc0), workFiles(pair.sc1)}; }

void Audit::expectNoWorkFiles(const Controller& rejoined) {
    excusedWorkFiles.at(rejoined.number()).clear();
    for (const Controller* sc : {&pair.sc0, &pair.sc1}) {
        const auto& excused = excusedWorkFiles.at(sc->number());
        EXPECT_TRUE(test::waitUntil("no work file is left on " + sc->name(), [&] {
            return std::ranges::includes(excused, workFiles(*sc));
        })) << testing::PrintToString(workFiles(*sc));
    }
}

}  // namespace chaos
