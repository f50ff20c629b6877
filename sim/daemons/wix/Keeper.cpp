/*
 * Starts a daemon, waits for its end and starts it again, on a detached thread that runs keep
 * without end. Each round goes through runOnce, which moves the phase from Starting to Running and
 * then to Waiting. After too many short lives in a row the daemon is given up until hurry wakes
 * the thread. The mutex guards the phase and the wish to hurry, and every phase change wakes those
 * who wait in start.
 */
#include "daemons/wix/Keeper.h"

#include <sys/wait.h>

#include <libQOZ/Log.h>
#include <platform/os/Spawn.h>

namespace sim::wix {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto RESTART_PAUSE = 1s;
constexpr int MAX_SHORT_LIVES = 5;  // In a row.

// In real time: a faster clock does not make a program start any sooner.
constexpr auto SHORT_LIFE = 10s;
constexpr auto START_PATIENCE = 10s;

const char* doorOf(const std::string& daemon) {
    // A daemon that is not listed has no door to wait for and counts as up as soon as its process
    // runs.
    const std::map<std::string, const char*> doors{
        {"zul", ZUL_DOOR},   {"tork", TORK_DOOR}, {"plov", PLOV_DOOR}, {"wuz", WUZ_DOOR},
        {"rusk", RUSK_DOOR}, {"olm", OLM_DOOR},   {"kest", KEST_DOOR},
    };
    const auto found = doors.find(daemon);
    return found != doors.end() ? found->second : nullptr;
}

bool hasEnded(const qel::Child& child) {
    siginfo_t ending{};
    // WNOWAIT leaves the ended child to be collected, so that child.wait() can still get its
    // status. With WNOHANG, si_pid stays 0 while the child lives. A failing waitid counts as an
    // end, which keeps comesUp from looping forever.
    return waitid(P_PID, child.pid(), &ending, WEXITED | WNOHANG | WNOWAIT) != 0 || ending.si_pid != 0;
}

// False if it ends first.
bool comesUp(const qel::Child& child, const char* door) {
    // The pause doubles from 1 ms and stops growing at 50 ms, so a quick start is noticed quickly
    // and a slow one costs little.
    for (auto pause = 1ms; child.started() && !hasEnded(child); pause = std::min(2 * pause, 50ms)) {
        if (door == nullptr || DoorServer::doorStatus(door) == Status::AlreadyServed) return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

std::string describe(const qel::Outcome& outcome) {
    if (outcome.failure != qel::Outcome::Failure::None) return "error " + std::to_string(outcome.error);
    if (WIFSIGNALED(outcome.waitStatus)) return "signal " + std::to_string(WTERMSIG(outcome.waitStatus));
    return "status " + std::to_string(outcome.exitCode());
}

}  // namespace

void Keeper::start() {
    std::thread([this] { keep(); }).detach();
    std::unique_lock lock(mutex);
    // A first delay changes the phase to Waiting and so ends this wait early. A daemon that is
    // merely slow holds the caller for the full patience.
    changed.wait_for(lock, START_PATIENCE, [this] { return current != Phase::Starting; });
}

Keeper::Phase Keeper::phase() const {
    const std::scoped_lock lock(mutex);
    return current;
}

void Keeper::hurry() {
    const std::scoped_lock lock(mutex);
    // A call while the daemon starts or runs leaves no wish behind that would cut short a later
    // wait.
    hurried = current == Phase::Waiting || current == Phase::GivenUp;
    changed.notify_all();
}

void Keeper::keep() {
    for (bool isRestart = false;;) {
        for (int shortLives = 0; shortLives < MAX_SHORT_LIVES; isRestart = true) {
            // The start file is read again, so a changed delay counts from the next restart. An
            // entry that has gone leaves just the pause of one second.
            if (isRestart) delay = RESTART_PAUSE + entry().value_or(StartEntry{}).delay;
            if (delay > 0s) rest(Phase::Waiting, qel::deadlineAfter(delay));

            const auto birth = steady_clock::now();
            runOnce(isRestart);
            // Five lives under 10 seconds in a row end the loop, and one longer life sets the
            // count back to 0. A missing entry makes runOnce return at once and counts as a short
            // life.
            shortLives = steady_clock::now() - birth < SHORT_LIFE ? shortLives + 1 : 0;
        }
        enter(Phase::GivenUp);
        QEL_LOG(Severity::Err, "%s keeps ending and is given up", name);
        host.record("gave-up " + name);
        events.publish(WIX_EVENT_PROCESS_START_FAILED, name);
        rest(Phase::GivenUp);
    }
}

void Keeper::runOnce(bool isRestart) {
    const auto line = entry();
    if (!line) return;

    enter(Phase::Starting);
    qel::Child child({.arguments = line->command, .output = STDOUT_FILENO, .errors = STDERR_FILENO});
    if (comesUp(child, doorOf(name))) {
        enter(Phase::Running);
        host.record("started " + name);
        if (isRestart) events.publish(WIX_EVENT_PROCESS_RESTARTED, name);
    }

    const std::string ending = describe(child.wait());
    // Set before the ending is recorded, so that a hurry from here on is remembered and shortens
    // the coming rest.
    enter(Phase::Waiting);
    host.record("exited " + name + " " + ending);
    QEL_LOG(Severity::Warning, "%s ended with %s", name, ending);
}

std::optional<StartEntry> Keeper::entry() const {
    for (const StartEntry& candidate : readStartFile()) {
        if (candidate.name == name) return candidate;
    }
    return std::nullopt;
}

void Keeper::enter(Phase next) {
    const std::scoped_lock lock(mutex);
    current = next;
    changed.notify_all();
}

void Keeper::rest(Phase as, qel::Deadline until) {
    enter(as);
    std::unique_lock lock(mutex);
    changed.wait_until(lock, until, [this] { return hurried; });
    // Used up here, so one hurry ends one rest.
    hurried = false;
}

}  // namespace sim::wix
