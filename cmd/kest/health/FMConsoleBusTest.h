#pragma once

#include <list>

#include <libKEST/fmshare.h>

#include "base/FMTestThread.h"

// Fails when too many of the console-bus paths to the powered expander boards are bad.
class FMConsoleBusTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMConsoleBusTest() override { terminateAndWait(); }

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    void listPath(int exb, bool good);

    std::list<fmshare::FOCBusStatusEntry> paths;  // Of the boards tested in the last run.
    unsigned testedCount = 0;
};
