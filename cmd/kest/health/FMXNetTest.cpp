#include "health/FMXNetTest.h"

#include <array>

#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

const char* nameOfStatus(int status) {
    constexpr std::array NAMES{"Up", "Down", "Inactive", "FAILED"};
    return status >= 0 && status < std::ssize(NAMES) ? NAMES.at(status) : "";
}

}  // namespace

bool FMXNetTest::doTheTest() {
    communities.clear();
    if (noExternalNet) return true;

    const int rc = RuskFailoverProxy().getMANCommunityList(communities);
    noExternalNet = rc == NO_EXTNET;
    if (rc != 0) return noExternalNet;

    interfaces.clear();
    if (isThereAnInjectedFault()) return false;

    bool anyUp = false;
    for (const MANCommunityEntry& community : communities) {
        if (failoverMgr->getRole() == qel::MAIN) noteLogicalInterface(community);
        anyUp = anyUp || community.groupStatus == qel::XNET_UP;
        interfaces.emplace_back(community.name, static_cast<qel::QELXNetStatus>(community.groupStatus));
    }
    return anyUp;
}

void FMXNetTest::noteLogicalInterface(const MANCommunityEntry& community) {
    for (const MANIfEntry& entry : community.ifEntries) {
        if (!entry.logical || entry.status == lastLogicalStatus) continue;
        lastLogicalStatus = entry.status;
        QEL_LOG(Severity::Notice, "The logical interface is %s", nameOfStatus(entry.status));
        return;
    }
}

void FMXNetTest::postTheTestResult(bool passed) {
    failoverMgr->postTestResult(fmshare::XNET_TEST, testStatus(passed));
    failoverMgr->setXNetIfList(interfaces);
    failoverMgr->setMANCommunityVector(communities);
}

unsigned FMXNetTest::getInterval() const { return config->getExternalNetTestInterval(); }
