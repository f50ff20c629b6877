/*
 * Starts the daemons of the start file, each under its own Keeper, and reports through its door
 * how they fare and whether this controller is main. The role is learned from events, and the
 * daemons' state is worked out from the keepers whenever it is asked for. After the start the main
 * thread only waits for SIGHUP.
 */
#include <algorithm>
#include <csignal>

#include <libQOZ/LogMsg.h>
#include <libQOZ/LogService.h>
#include <platform/proxies/Protocol.h>
#include <platform/proxies/WIXProxy.h>

#include "daemons/wix/Keeper.h"

namespace sim {
namespace {

using wix::Keeper;

qel::RoleType roleAnnouncedBy(const QELEventFrame& frame) {
    // UNKNOWN_ROLE means that the event announces no role. The receiver then refuses it and keeps
    // the role it had.
    if (frame.getEventSource() != Source::Kest) return qel::UNKNOWN_ROLE;
    switch (frame.getEventCode()) {
        case foshare::BECOMING_MAIN: return qel::BECOMING_MAIN;
        case foshare::IS_MAIN: return qel::MAIN;
        case foshare::IS_SPARE: return qel::SPARE;
        default: return qel::UNKNOWN_ROLE;
    }
}

qel::QELState stateOf(const std::deque<Keeper>& keepers) {
    const auto count = [&](Keeper::Phase phase) {
        return std::ranges::count(keepers, phase, &Keeper::phase);
    };
    // One daemon given up outweighs the rest: six running and one given up is DAEMON_GIVEN_UP, six
    // running and one waiting is DAEMONS_STARTING.
    if (count(Keeper::Phase::GivenUp) > 0) return qel::DAEMON_GIVEN_UP;
    return count(Keeper::Phase::Running) == std::ssize(keepers) ? qel::ALL_DAEMONS_RUNNING
                                                                : qel::DAEMONS_STARTING;
}

sigset_t blockHangUps() {
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hangUp, nullptr);
    return hangUp;
}

}  // namespace

void runWix(Host host) {
    // Has to precede the first thread, since threads inherit the signal mask. In a thread without
    // it, SIGHUP would end the process.
    const sigset_t hangUp = blockHangUps();
    // To the console: what it has to say may be that the log daemon does not run.
    LogService::setToLocalService();
    setFile(STDERR_OUTPUT);

    DaemonDoor door;
    Publisher events(Source::Wix, door.object(EventObject::WixRegistry), WIX_DOOR);
    // A deque never moves its elements when it grows at the end. A Keeper cannot be moved, and its
    // thread keeps a pointer to it.
    std::deque<Keeper> keepers;
    for (const wix::StartEntry& entry : wix::readStartFile()) keepers.emplace_back(host, events, entry);
    if (keepers.empty()) throw std::runtime_error("no daemon to start");

    // Atomic, because the event handler and GetState may run on different door threads.
    std::atomic<qel::RoleType> role = qel::UNKNOWN_ROLE;
    EventReceiver roleEvents([&](const QELEventFrame& frame) {
        const qel::RoleType announced = roleAnnouncedBy(frame);
        if (announced == qel::UNKNOWN_ROLE) return Status::BadArgument;
        role = announced;
        host.recordRole("wix", announced);
        return Status::Ok;
    });
    door.registerObj(&roleEvents, EventObject::WixReceiver);
    door.object(WixObject::State).on(WixMethod::GetState, [&](bool& isMain, qel::QELState& state) {
        isMain = role == qel::MAIN;
        state = stateOf(keepers);
        return 0;
    });
    door.open(WIX_DOOR);

    // One after the other in the order of the file, each start waiting a limited time for its
    // door, so later daemons usually find earlier ones up.
    for (Keeper& keeper : keepers) keeper.start();
    for (;;) {
        if (sigwaitinfo(&hangUp, nullptr) == SIGHUP) std::ranges::for_each(keepers, &Keeper::hurry);
    }
}

}  // namespace sim
