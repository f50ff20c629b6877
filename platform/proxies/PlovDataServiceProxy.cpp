/*
 * Names the board to the monitor by its type and instance.
 */
#include <platform/proxies/PlovDataServiceProxy.h>
#include <platform/proxies/Protocol.h>

int PlovDataServiceProxy::getPowerState(const QELComponent& board, qel::OnOff& state) const {
    return call(PlovMethod::GetPowerState, std::tuple(board.type, board.instance), state);
}
