#pragma once

#include <platform/proxies/DaemonProxy.h>
#include <platform/proxies/Hardware.h>

// The control and status registers that every board has.
class L3CSRProxy : public qel::DaemonProxy {
public:
    using DaemonProxy::DaemonProxy;

    // qel::RESET_CONSOLE_BUS opens the board's cages and closes this controller's port to it.
    int resetBoard(qel::ResetType type) const;
};
