#include "health/FMConsoleBusTest.h"

#include <string>
#include <vector>

#include <libQOZ/Log.h>
#include <platform/base/QELComponent.h>
#include <platform/proxies/ConsoleBusCommProxy.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

constexpr unsigned TEST_PATTERN = 0xdeadbeef;

bool isPathGood(int exb, unsigned testRegister) {
    const ConsoleBusCommProxy bus(TorkObject::expanderBus(exb), TORK_DOOR);
    unsigned read = 0;
    return bus.setInt(testRegister, 0) == 0 && bus.setInt(testRegister, TEST_PATTERN) == 0 &&
           bus.getInt(testRegister, read) == 0 && read == TEST_PATTERN;
}

std::string listOf(const std::vector<int>& boards) {
    std::string text;
    for (const int board : boards) text += (text.empty() ? "" : ",") + std::to_string(board);
    return text.empty() ? "none" : text;
}

}  // namespace

bool FMConsoleBusTest::doTheTest() {
    paths.clear();
    testedCount = 0;
    const qel::RoleType role = failoverMgr->getRole();
    if (role == qel::UNKNOWN_ROLE) return false;
    const unsigned testRegister = consoleBusTestRegister(role, config->getLocalSCNum());

    std::vector<int> tested;
    std::vector<int> failed;
    for (int exb = 0; exb < qel::EXB_COUNT; ++exb) {
        if (!failoverMgr->isEXBOn(exb)) continue;
        const bool good = isPathGood(exb, testRegister);
        if (!good && failoverMgr->isEXBCurrentlyOff(exb)) continue;  // The news has not come yet.

        tested.push_back(exb);
        if (!good) failed.push_back(exb);
        listPath(exb, good);
    }
    testedCount = tested.size();
    QEL_LOG(Severity::Debug, "EXB console bus path test results (%s/%s)", listOf(tested), listOf(failed));
    return withinMargin(failed.size(), tested.size(), config->getBadEXPCBPathMargin());
}

// Without memory for its entry the board still counts.
void FMConsoleBusTest::listPath(int exb, bool good) {
    qel::reportingAllocationFailure(
        "statusEntry", false,
        [&] {
            paths.emplace_back(QELComponent(QELComponent::EXPANDER, exb).msgString(), qel::passIf(good));
            return true;
        },
        Severity::Warning);
}

void FMConsoleBusTest::postTheTestResult(bool passed) {
    failoverMgr->postTestResult(fmshare::CBUS_TEST,
                                consoleBusStatus(passed, failoverMgr->getRole(), testedCount));
    failoverMgr->setCBusStatusList(paths);
}

unsigned FMConsoleBusTest::getInterval() const { return config->getConsoleBusTestInterval(); }
