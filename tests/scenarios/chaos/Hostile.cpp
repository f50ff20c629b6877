#include "scenarios/chaos/Hostile.h"

#include "scenarios/chaos/Observations.h"

namespace chaos {
namespace {

using test::Controller;

struct Deeds {
    const char* user;
    std::string script;
};

// At the door's bounds for one user: the heartbeats first, as the idle connections take all the rest.
const std::string HOLD_DOOR = "rawcall park 24 & rawcall hold 5000 & wait";

const std::string PUSH_LOCKED =
    "cd /home/admin && echo locked >locked && exec flock -x locked crowd push 40 /home/admin/locked";

const std::string HELD = "/held.";

// Each file is changed in place, under the lock that its writer holds for as long as it lives.
const std::string HOLD_SHARED = R"(hold() {
        flock -x "$1" sh -c 'n=0; while :; do echo "appuser $n" >"$0"; n=$((n + 1)); sleep 0.5; done' "$1" &
    }
    for i in $(seq 30); do hold )" +
                                SHARED_DIR + HELD + R"($i; done
    for i in $(seq 5); do hold )" +
                                CHKPT_DIR + HELD + R"($i; done
    wait)";

// At the names that the honest clients, appuser and the daemon use, and at names of its own. What is
// there already, and what the user may not make, stays as it is.
const std::string PLANT = "shared=" + SHARED_DIR + " chkpt=" + CHKPT_DIR + R"(
    n=0
    while :; do
        for dir in $shared $chkpt; do
            ln -s /etc $dir/visitor.link
            mkdir -m 777 $dir/visitor.dir && ln -s /etc/shadow $dir/visitor.dir/x
        done
        ln -s /root $shared/held.$((n % 30 + 1))
        mkdir -m 777 $shared/private.$((n % 10))
        ln -s /etc/passwd $chkpt/0.5.1.0
        ln -s /root $chkpt/chkpt.list
        mkdir $chkpt/chkpt.owners
        n=$((n + 1))
        sleep 0.2
    done 2>/dev/null)";

Deeds deedsOf(const Hostility& hostility, const Controller& peer) {
    switch (hostility.deed) {
        case Deed::HoldDoor: return {test::ADMIN_USER, HOLD_DOOR};
        case Deed::PushLocked: return {test::ADMIN_USER, PUSH_LOCKED};
        case Deed::HoldShared: return {test::LISTED_USER, HOLD_SHARED};
        case Deed::Plant: return {test::ORDINARY_USER, PLANT};
        case Deed::StallPortMapper:
            return {test::ORDINARY_USER, "rawcall stall " + peer.i2Address() + " 1000 5000"};
    }
    return {};
}

// Gives the id of the group, which is that of its first process.
const std::string LAUNCH = R"(setpriv --reuid "$1" --regid "$1" --init-groups setsid sh -c "$2" \
    </dev/null >/dev/null 2>&1 & echo $!)";

}  // namespace

bool isHeldSharedFile(const std::string& path) {
    return path.starts_with(SHARED_DIR + HELD) || path.starts_with(CHKPT_DIR + HELD);
}

void HostileUsers::begin(const std::vector<Hostility>& deeds, const Controller& main) {
    for (const Hostility& hostility : deeds) {
        const Controller& sc = hostility.target == Target::Main ? main : pair.peerOf(main);
        const auto [user, script] = deedsOf(hostility, pair.peerOf(sc));
        const int boots = sc.boots();
        const test::Outcome launched = sc.run({"sh", "-c", LAUNCH, "hostile", user, script});
        if (!launched.ok()) {
            ++figures["hostile deeds without a controller to run on"];
            continue;
        }
        pair.chassis().journal().record(sc.number(), "** " + hostility.text());
        atWork.push_back({&sc, boots, std::stoi(launched.out)});
    }
}

void HostileUsers::end() {
    for (const AtWork& deed : atWork) {
        if (deed.sc->boots() == deed.boots)
            deed.sc->run({"kill", "-s", "KILL", "--", "-" + std::to_string(deed.group)});
    }
    atWork.clear();
}

}  // namespace chaos
