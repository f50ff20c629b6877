#include "health/FMConsoleBusTest.h"

#include <string>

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

// Board numbers, apart by ",".
void addBoardIdToDebugString(std::string& boards, int exb) {
    if (!boards.empty()) boards += ',';
    boards += std::to_string(exb);
}

std::string orNone(const std::string& boards) { return boards.empty() ? "none" : boards; }

}  // namespace

bool FMConsoleBusTest::doTheTest() {
    paths.clear();
    testedCount = 0;
    const qel::RoleType role = failoverMgr->getRole();
    if (role == qel::UNKNOWN_ROLE) return false;
    const unsigned testRegister = consoleBusTestRegister(role, config->getLocalSCNum());

    unsigned failedCount = 0;
    std::string testedBoards;
    std::string failedBoards;
    for (int exb = 0; exb < qel::EXB_COUNT; ++exb) {
        if (!failoverMgr->isEXBOn(exb)) continue;
        const bool good = isPathGood(exb, testRegister);
        if (!good && failoverMgr->isEXBCurrentlyOff(exb)) continue;  // The news has not come yet.

        if (!good) {
            ++failedCount;
            addBoardIdToDebugString(failedBoards, exb);
        }
        listPath(exb, good);
        ++testedCount;
        addBoardIdToDebugString(testedBoards, exb);
    }
    QEL_LOG(Severity::Debug, "EXB console bus path test results (%s/%s)", orNone(testedBoards),
            orNone(failedBoards));
    return withinMargin(failedCount, testedCount, config->getBadEXPCBPathMargin());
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
