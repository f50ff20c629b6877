#pragma once

#include <libKEST/fmshare.h>

#include "base/FMTestThread.h"

// Fails when swap memory is short, and still is after the hold time.
class FMAvailSysMemoryTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMAvailSysMemoryTest() override { terminateAndWait(); }

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    fmshare::FOMemoryStatusEntry memory{0, 0};
};
