#pragma once

#include <platform/base/QELComponent.h>
#include <platform/proxies/DaemonProxy.h>

// What the environment monitor knows of the boards.
class PlovDataServiceProxy : public qel::DaemonProxy {
public:
    static constexpr unsigned OBJECT_ID = 0;

    using DaemonProxy::DaemonProxy;

    // Of a CSB or an expander board; COMPONENT_NOT_PRESENT for anything else.
    int getPowerState(const QELComponent& board, qel::OnOff& state) const;
};
