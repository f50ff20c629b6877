/*
 * Files a test's result in the field that belongs to it and finds out, by comparing with a copy
 * taken beforehand, whether that changed anything.
 */
#include "failover/status/LocalHealth.h"

const char* LocalHealth::record(fmshare::TestType test, fmshare::TestStatusType result) {
    const LocalHealth before = *this;
    const char* name = nullptr;
    // Four results go into the status words; the network test for I2 and both clock tests have
    // fields outside them. An unknown test matches no case and changes nothing.
    switch (test) {
        case fmshare::XNET_TEST:
            status.externalNetTest = result;
            name = "external network test";
            break;
        case fmshare::I2NET_TEST:
            i2NetTestResult = result;
            name = "I2 network test";
            break;
        case fmshare::DISK_TEST:
            status.availDiskSpaceTest = result;
            name = "available disk space test";
            break;
        case fmshare::MEMORY_TEST:
            status.availSysMemoryTest = result;
            name = "available system memory test";
            break;
        case fmshare::CBUS_TEST:
            status.consoleBusTest = result;
            name = "console bus test";
            break;
        case fmshare::LOCAL_CLOCK_TEST:
            localClockTestResult = result;
            name = "local clock test";
            break;
        case fmshare::REMOTE_CLOCK_TEST:
            remoteClockTestResult = result;
            name = "remote clock test";
            break;
    }
    // At most one field was written, so any difference is a change of this test's result.
    return *this == before ? nullptr : name;
}
