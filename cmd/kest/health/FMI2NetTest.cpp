#include "health/FMI2NetTest.h"

#include <libQOZ/Log.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/FMHeartbeat.h"
#include "health/Judgements.h"

namespace {

constexpr int STATUS_CALLS = 3;

}  // namespace

bool FMI2NetTest::doTheTest() {
    QEL_LOG(Severity::Debug, "!!!!! Started I2 net test");
    const bool passed = fetchRemoteStatus() && !isThereAnInjectedFault();
    remoteAlive = passed || (failoverMgr->getRole() == qel::MAIN && FMHeartbeat::spareAnswers());
    return passed;
}

bool FMI2NetTest::fetchRemoteStatus() {
    for (int callsLeft = STATUS_CALLS - 1; callsLeft >= 0; --callsLeft) {
        const int rc = failoverMgr->getRemoteSystemStatus(remoteStatus);
        QEL_LOG(Severity::Debug, "!!!!! Finished I2 net test (%d)", callsLeft);
        if (rc == 0) return true;
    }
    return false;
}

void FMI2NetTest::postTheTestResult(bool passed) {
    failoverMgr->postTestResult(fmshare::I2NET_TEST, testStatus(passed));
    failoverMgr->setRemoteSystemStatus(remoteStatus, remoteAlive);
}

unsigned FMI2NetTest::getInterval() const { return config->getI2NetTestInterval(); }
