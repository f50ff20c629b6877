/*
 * Tells others about the power of the boards and the self-tests of the other controller. Queries
 * for a board's power are answered at the door, while a watch loop compares the shared hardware
 * state with what was last reported: power changes go out as events through an Outbox, self-test
 * results into a file. The two sides need no lock between them, because a query reads only the
 * live state and a board list that is fixed at construction.
 */
#include <vector>

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/proxies/PlovDataServiceProxy.h>
#include <platform/proxies/Protocol.h>

#include "daemons/Daemons.h"
#include "daemons/common/Events.h"

namespace sim {
namespace {

class BoardWatch {
public:
    explicit BoardWatch(const State& state) {
        for (int csb = 0; csb < qel::CSB_COUNT; ++csb) add({QELComponent::CSB, csb}, state.csbs[csb]);
        for (int exb = 0; exb < qel::EXB_COUNT; ++exb)
            add({QELComponent::EXPANDER, exb}, state.expanders[exb]);
    }

    int getPowerState(int type, int instance, qel::OnOff& power) const {
        for (const Board& board : boards) {
            if (board.component.type != type || board.component.instance != instance) continue;
            power = qel::onIf(board.state.isOn());
            return 0;
        }
        return COMPONENT_NOT_PRESENT;
    }

    // Every change is told, also a power cycle that is already over: a CSB has lost its RAM's content by it.
    void reportChanges(Outbox& events) {
        for (Board& board : boards) {
            // The parity of the count is the state, and even means on. With reported at 4 and the
            // count at 6, this posts "is off" for 5 and "is on" for 6. The test is for inequality,
            // not for less, so it also holds when the count wraps to 0.
            while (board.reported != board.state.powerChanges) {
                const bool on = BoardState::wasOnAfter(++board.reported);
                events.post(on ? PLOV_EVENT_BOARD_POWER_ON : PLOV_EVENT_BOARD_POWER_OFF,
                            board.component.name + (on ? " is on" : " is off"));
            }
        }
    }

private:
    struct Board {
        QELComponent component;
        const BoardState& state;
        std::uint32_t reported;
    };

    void add(const QELComponent& component, const BoardState& state) {
        // Starting from the present count means that changes from before this daemon's start are
        // not posted.
        boards.push_back({component, state, state.powerChanges});
    }

    std::vector<Board> boards;
};

// Leaves the result of each of the other controller's self-tests where the failover daemon looks for it.
class SelfTestWatch {
public:
    explicit SelfTestWatch(const ControllerState& other) : peer(other) {}

    void reportChange() {
        const Result now{peer.boots, peer.selfTest};
        // The boot count is part of the comparison, so a second boot with the same outcome is
        // reported again. At the first call reported is still empty, which equals no result, so
        // the file is brought up to date then too.
        if (std::exchange(reported, now) == now) return;

        const std::string path = std::string(QEL_DATA) + "/.failover/local/.scpost_status";
        if (now.second == SelfTest::NotRun) {
            // The result of an earlier life would be taken for that of the next.
            unlink(path.c_str());
        } else if (const int rc =
                       qel::replaceFile(path, now.second == SelfTest::Passed ? "PASSED\n" : "FAILED\n", 0644);
                   rc != 0) {
            QEL_LOG(Severity::Warning, FILE_CREAT_FAILED, path, rc);
        }
    }

private:
    using Result = std::pair<std::uint32_t, SelfTest>;

    const ControllerState& peer;
    std::optional<Result> reported;
};

}  // namespace

void runPlov(Host host) {
    BoardWatch boards(host.chassis.state());
    SelfTestWatch selfTests(host.chassis.controller(peerOf(host.sc)));
    Outbox events(Source::Plov, KEST_DOOR, EventObject::KestReceiver);

    DaemonDoor door;
    door.object(PlovDataServiceProxy::OBJECT_ID)
        .on(PlovMethod::GetPowerState, [&](int type, int instance, qel::OnOff& power) {
            return boards.getPowerState(type, instance, power);
        });
    door.open(PLOV_DOOR);

    // The watch occupies this thread, which is why the door was opened with open() and not with
    // serveForever(), which would not come back.
    host.chassis.watch([&] {
        boards.reportChanges(events);
        selfTests.reportChange();
    });
}

}  // namespace sim
