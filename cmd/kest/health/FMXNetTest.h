#pragma once

#include <list>
#include <vector>

#include <libKEST/fmshare.h>

#include "base/FMTestThread.h"

// Passes while any community of the external network is up, and for good once rusk has said that there is
// no external network.
class FMXNetTest : public FMTestThread {
public:
    using FMTestThread::FMTestThread;
    ~FMXNetTest() override { terminateAndWait(); }

    bool doTheTest() override;
    void postTheTestResult(bool passed) override;
    unsigned getInterval() const override;

private:
    void noteLogicalInterface(const MANCommunityEntry& community);

    std::list<fmshare::XNetIfType> interfaces;
    std::vector<MANCommunityEntry> communities;
    int lastLogicalStatus = qel::XNET_INACTIVE;
    bool noExternalNet = false;
};
