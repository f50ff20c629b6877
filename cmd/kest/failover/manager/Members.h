#pragma once

#include <platform/event/QELEventRequestor.h>
#include <platform/proxies/DevPresentProxy.h>
#include <platform/proxies/SCCSRProxy.h>

#include "failover/FMTakeoverTimer.h"
#include "failover/FailoverMgr.h"
#include "failover/KESTPCIBridge.h"
#include "health/FMAvailDiskSpaceTest.h"
#include "health/FMAvailSysMemoryTest.h"
#include "health/FMClockTest.h"
#include "health/FMConsoleBusTest.h"
#include "health/FMHealthMonitor.h"
#include "health/FMHeartbeat.h"
#include "health/FMI2NetTest.h"
#include "health/FMXNetTest.h"

// The members of FailoverMgr that its callers need not compile.

struct FailoverMgr::Proxies {
    SCCSRProxy localSCProxy{TorkObject::LocalController, TORK_DOOR};
    SCCSRProxy otherSCProxy{TorkObject::OtherController, TORK_DOOR};
    DevPresentProxy devicePresence{TorkObject::DevicePresence, TORK_DOOR};
    QELEventRequestor wixRequestor{WIX_DOOR, EventObject::WixRegistry, KEST_DOOR, EventObject::KestReceiver};
};

struct FailoverMgr::Threads {
    static constexpr int HEARTBEAT_PRIORITY = -2;

    FailoverMgr* owner;
    KESTConfig* config;

    FMHealthMonitor healthMonitor{owner, config};
    FMI2NetTest i2NetTest{owner, config};
    FMXNetTest xNetTest{owner, config};
    FMAvailDiskSpaceTest diskSpaceTest{owner, config};
    FMAvailSysMemoryTest sysMemoryTest{owner, config};
    FMConsoleBusTest consoleBusTest{owner, config};
    FMClockTest clockTest{owner, config};
    FMHeartbeat heartbeat{HEARTBEAT_PRIORITY};
    FMTakeoverTimer takeoverTimer{owner};
    KESTPCIBridge pciBridge{};
};

// Each of the two does nothing unless the thread is in the state that it is for.
inline void resumeOrStart(Thread& thread) {
    thread.resume();
    thread.start();
}
