/*
 * Tells others the configured clock and the boards of each domain, and publishes an event when one
 * of them changes. The handlers read the shared state afresh at each call, while the watch
 * compares whole Settings snapshots, the last one with the present one. The events carry no
 * values; those are to be had from the getters.
 */
#include <platform/proxies/DomainProxy.h>
#include <platform/proxies/Protocol.h>

#include "daemons/Daemons.h"
#include "daemons/common/Events.h"

namespace sim {
namespace {

struct Settings {
    explicit Settings(const State& state) : clock(state.configuredClock) {
        std::ranges::copy(state.domains, domains.begin());
    }

    ClockSetting clock;
    std::array<DomainBoards, qel::DOMAIN_COUNT> domains;
};

void addSettings(DaemonDoor& door, const State& state) {
    DoorObject& platform = door.object(WuzObject::Platform);
    platform.on(WuzMethod::GetClockType, [&state](qel::ClockDevice& device) {
        device = state.configuredClock.load().device;
        return 0;
    });
    platform.on(WuzMethod::GetClockFreq, [&state](double& megahertz) {
        megahertz = state.configuredClock.load().megahertz();
        return 0;
    });

    for (int id = 0; id < qel::DOMAIN_COUNT; ++id) {
        DoorObject& domain = door.object(WuzObject::domain(id));
        domain.on(WuzMethod::GetActiveBoards, [&state, id](qel::BoardSet& system, qel::BoardSet& io) {
            // One atomic load brings both masks, so system and io always belong together.
            const DomainBoards boards = state.domains[id];
            system = boards.system;
            io = boards.io;
            return 0;
        });
    }
}

void publishDifferences(Publisher& events, const Settings& before, const Settings& now) {
    if (now.clock != before.clock) events.publish(WUZ_EVENT_PLATFORM_CHANGED);
    for (int id = 0; id < qel::DOMAIN_COUNT; ++id) {
        if (now.domains[id] != before.domains[id]) events.publish(wuzDomainEvent(id, 0));
    }
}

}  // namespace

void runWuz(Host host) {
    const State& state = host.chassis.state();
    // Taken before the door opens, so a change during start-up still counts as a difference when
    // the watch compares.
    Settings known(state);

    DaemonDoor door;
    // This fills the registry object's method table, which has to be complete before the door
    // opens.
    Publisher events(Source::Wuz, door.object(EventObject::WuzRegistry), WUZ_DOOR);
    addSettings(door, state);
    door.open(WUZ_DOOR);

    host.chassis.watch([&] {
        const Settings now(state);
        // The snapshot that was compared is also the one that is kept; reading the state a second
        // time could swallow a change made in between.
        publishDifferences(events, std::exchange(known, now), now);
    });
}

}  // namespace sim
