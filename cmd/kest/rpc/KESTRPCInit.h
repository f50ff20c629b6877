#pragma once

#include <platform/proxies/ResourceProxy.h>

#include "base/Thread.h"

// The thread that serves the peer. Its one pass lasts until the process ends.
class KESTRPCInit : public Thread {
public:
    explicit KESTRPCInit(int priority);

    void threadFunction() override;

private:
    ResourceProxy systemLockRsrc;
};
