#pragma once

#include <list>

#include <libKEST/fmshare.h>

#include "base/FMTestThread.h"

// Fails when the system disk is short of space, and still is after the hold time.
class FMAvailDiskSpaceTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMAvailDiskSpaceTest() override { terminateAndWait(); }

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    std::list<fmshare::FODiskStatusEntry> disks;
};
