/*
 * Keeps the simulated hardware in a file that its users map shared, so that a store by one process
 * is seen by the others. Announced changes advance a common counter on which watchers sleep by
 * futex; requests and heartbeats have counters of their own. `request` takes a ticket,
 * `serveRequests` carries the work out, and the caller goes on once the done count reaches its
 * ticket. `create` has to run before a Chassis is constructed, since the state file is only opened
 * there, not made.
 */
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <climits>
#include <system_error>

#include <platform/base/Files.h>
#include <platform/base/QELComponent.h>
#include <sim/chassis/Chassis.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

// Real time, and generous: killing a controller on a loaded host takes as long as it takes.
constexpr auto REQUEST_PATIENCE = 30s;

// Indexed by the value of Fault, as `requestNames` is by that of Request, so the order must follow
// the enumerations.
constexpr std::array faultNames{"power",  "freeze", "self-test",  "external-net",
                                "memory", "clock",  "phase-lock", "console-bus"};
constexpr std::array requestNames{"halt", "power-off", "reset", "power-on"};

std::string statePath(const std::string& directory) { return directory + "/state"; }
std::string journalPath(const std::string& directory) { return directory + "/journal"; }

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

State* mapState(const std::string& path) {
    const qel::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0) fail(errno, path);
    // Touching mapped pages beyond the end of a shorter file would raise SIGBUS.
    if (status.st_size != sizeof(State)) fail(EPROTO, path);

    // The mapping stays valid after the descriptor is closed.
    void* memory = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (memory == MAP_FAILED) fail(errno, path);
    return static_cast<State*>(memory);
}

// Puts back one controller's registers and its ports on the boards. Just its own master port is
// enabled: 1 << 4 = 0x10 for controller 0, 0x20 for controller 1.
void clearRegisters(State& state, int sc) {
    ControllerState& controller = state.controllers.at(sc);
    controller.role = TORK_NO_ROLE;
    controller.manualClockOverride = qel::NO;
    controller.interruptStatus = 0;
    controller.interruptRouting = 0;
    controller.portEnables = 1U << ControllerBus::masterPortBit(sc);
    for (ExpanderState& expander : state.expanders) expander.portOpen.at(sc) = false;
    for (CsbState& csb : state.csbs) csb.portOpen.at(sc) = true;
}

ControllerState::Requests& requestsFor(ControllerState& controller, Request what) {
    return controller.requests.at(static_cast<std::size_t>(what));
}

}  // namespace

int thisController() {
    // The extra zeroed byte keeps the longest host name terminated.
    std::array<char, HOST_NAME_MAX + 1> host{};
    gethostname(host.data(), host.size());
    for (int sc = 0; sc < qel::SC_COUNT; ++sc) {
        if (controllerName(sc) == host.data()) return sc;
    }
    throw std::runtime_error("this host is not a controller");
}

const char* nameOf(Fault fault) { return faultNames.at(static_cast<std::size_t>(fault)); }

void Chassis::create(const std::string& directory) {
    const auto state = std::make_unique<State>();
    for (int sc = 0; sc < qel::SC_COUNT; ++sc) clearRegisters(*state, sc);
    state->domains[qel::DOMAIN_A] = DomainBoards{.system = 1, .io = 1};

    // The bytes of State are the file format, so every program that maps the file needs the same
    // layout.
    const std::string_view image(reinterpret_cast<const char*>(state.get()), sizeof(State));
    if (const int rc = qel::replaceFile(statePath(directory), image, 0644); rc != 0) fail(rc, directory);
    if (const int rc = qel::replaceFile(journalPath(directory), "", 0644); rc != 0) fail(rc, directory);
}

Chassis::Chassis(const std::string& directory)
    : shared(mapState(statePath(directory))), events(journalPath(directory)) {}

void Chassis::Unmap::operator()(State* state) const { munmap(state, sizeof(State)); }

// Repeating the present setting adds no journal entry but is still announced.
void Chassis::setFault(int sc, Fault fault, bool present) const {
    // The entry comes first, as it does below: nothing that follows from a change may precede it there.
    if (controller(sc).has(fault) != present)
        events.record(sc, (present ? "break " : "repair ") + std::string(nameOf(fault)));
    if (present) {
        controller(sc).faults |= ControllerState::bitOf(fault);
    } else {
        controller(sc).faults &= ~ControllerState::bitOf(fault);
    }
    announceChange();
}

void Chassis::setHeartbeatLinesCut(bool cut) const {
    events.record(Journal::CHASSIS, cut ? "break heartbeat" : "repair heartbeat");
    shared->heartbeatLinesCut = cut;
    announceChange();
}

void Chassis::setCsbPower(int csb, bool on) const {
    CsbState& board = shared->csbs.at(csb);
    const auto wipe = [&] { board.write(0, std::string(qel::SRAM_SIZE, '\0')); };
    // Also before the power returns, since a write may have been under way when it went.
    if (!board.isOn()) wipe();
    setBoardPower(board, QELComponent(QELComponent::CSB, csb).name, on);
    if (!on) wipe();
}

void Chassis::setExpanderPower(int exb, bool on) const {
    ExpanderState& board = shared->expanders.at(exb);
    // Cleared while the board is still off, so that nobody finds old register values once it is
    // on.
    if (!board.isOn())
        board.control = board.cage = board.mainTest = board.cagedTest[0] = board.cagedTest[1] = 0;
    setBoardPower(board, QELComponent(QELComponent::EXPANDER, exb).name, on);
}

// Whether a board is on follows from its count of power changes, so a call that changes nothing
// must return before the count moves.
void Chassis::setBoardPower(BoardState& board, const std::string& name, bool on) const {
    std::uint32_t changes = board.powerChanges;
    if (BoardState::wasOnAfter(changes) == on) return;

    events.record(Journal::CHASSIS, name + (on ? " on" : " off"));
    for (auto& open : board.portOpen) open = on;
    // If another caller has switched the board since `changes` was read, the exchange fails. Two
    // callers that both read 4 thus leave 5, not 6.
    board.powerChanges.compare_exchange_strong(changes, changes + 1);
    announceChange();
}

void Chassis::configureClock(ClockSetting setting) const {
    shared->configuredClock = setting;
    announceChange();
}

void Chassis::configureDomain(int domain, DomainBoards boards) const {
    shared->domains.at(domain) = boards;
    announceChange();
}

bool Chassis::request(int sc, Request what) const {
    auto& requests = requestsFor(controller(sc), what);
    // The ticket is the count that `done` must reach. With tickets 5 and 6 waiting, one round that
    // read `made` as 6 releases both.
    const std::uint32_t ticket = ++requests.made;
    announceChange();

    const auto deadline = std::chrono::steady_clock::now() + REQUEST_PATIENCE;
    for (std::uint32_t done = requests.done; done < ticket; done = requests.done) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return false;
        // Sleeps only while `done` still has the value just read, so a completion in between is
        // not missed. After an early end the loop checks again.
        waitFor(requests.done, done, left);
    }
    return true;
}

bool Chassis::serveRequests(int sc, const std::function<void(Request)>& carryOut) const {
    bool any = false;
    for (const Request what : ALL_REQUESTS) {
        auto& requests = requestsFor(controller(sc), what);
        // Read before the work: a request that arrives during `carryOut` raises `made` further and
        // stays pending for the next call.
        const std::uint32_t made = requests.made;
        if (made == requests.done) continue;

        carryOut(what);
        events.record(sc, requestNames.at(static_cast<std::size_t>(what)));
        // `noteStopped` may have moved the halt count on during `carryOut`. If `made` was read as
        // 3 and `done` is now 4, it must not fall back to 3.
        requests.done = std::max(made, requests.done.load());
        wake(requests.done);
        any = true;
    }
    return any;
}

void Chassis::noteStopped(int sc, RunState now) const {
    ControllerState& stopped = controller(sc);
    clearRegisters(*shared, sc);
    stopped.selfTest = SelfTest::NotRun;
    stopped.runState = now;

    // A halt that it asked for with its last breath must not hit its next life.
    auto& halts = requestsFor(stopped, Request::Halt);
    halts.done = halts.made.load();
    wake(halts.done);

    // Comes last because it also announces the changes above, even when there was no freeze to
    // end.
    setFault(sc, Fault::Freeze, false);
}

// The result and the run state are stored before the announcement, so a watcher that it wakes
// finds both.
bool Chassis::powerOnSelfTest(int sc) const {
    ControllerState& booting = controller(sc);
    const bool passed = !booting.has(Fault::SelfTest);
    events.record(sc, passed ? "boot" : "self-test failed");
    booting.selfTest = passed ? SelfTest::Passed : SelfTest::Failed;
    booting.runState = passed ? RunState::Running : RunState::Halted;
    ++booting.boots;
    announceChange();
    return passed;
}

// A beat is dropped silently if the lines are cut or the peer is not running. The status bit is
// set before the counter advances, so a thread woken by the counter finds it. The common change
// counter does not move.
void Chassis::raiseHeartbeat(int sc) const {
    ControllerState& peer = controller(peerOf(sc));
    if (shared->heartbeatLinesCut || peer.runState != RunState::Running) return;
    peer.interruptStatus |= Vorb::HeartbeatArrived;
    advance(peer.heartbeatsReceived);
}

void Chassis::watch(const std::function<void()>& look) const {
    for (;;) {
        // Read before `look`: if something changes while it runs, the counter no longer equals
        // `seen` and the wait returns at once.
        const std::uint32_t seen = changes();
        look();
        waitForChange(seen);
    }
}

// The standard library's atomic waits work within one process only.

void Chassis::waitFor(const Counter& counter, std::uint32_t seen, Patience patience) {
    const auto limit = patience.value_or(0s);
    // Splits a relative time: 1.5 s becomes 1 second and 500,000,000 nanoseconds. Without a
    // patience a null pointer is passed, which means no limit.
    const timespec timeout{.tv_sec = limit / 1s, .tv_nsec = (limit % 1s).count()};
    // The flag for process-private futexes is left out because the waker may be another process.
    // The result is ignored, so callers must check their condition again.
    syscall(SYS_futex, &counter, FUTEX_WAIT, seen, patience ? &timeout : nullptr);
}

// Counts before waking; the other way round, a waiter could find the old value and sleep on.
void Chassis::advance(Counter& counter) {
    ++counter;
    wake(counter);
}

// Wakes all waiters, since they may be waiting for different tickets.
void Chassis::wake(Counter& counter) { syscall(SYS_futex, &counter, FUTEX_WAKE, INT_MAX); }

}  // namespace sim
