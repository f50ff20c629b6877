#include "health/FMClockTest.h"

#include <libQOZ/Log.h>
#include <platform/proxies/SCCSRProxy.h>

#include "base/KESTConfig.h"
#include "failover/FailoverMgr.h"
#include "health/Judgements.h"

namespace {

bool isInputGood(qel::ClockSrc source) {
    SCCSRProxy::OkBadUnknown status = SCCSRProxy::UNKNOWN;
    const int rc = SCCSRProxy(TorkObject::LocalController, TORK_DOOR).getInputClockStatus(source, status);
    if (rc != 0) QEL_LOG(Severity::Err, ERROR_GETTING_INPUT_CLOCK_STATUS, rc);
    return rc == 0 && status == SCCSRProxy::OK;
}

}  // namespace

void FMClockTest::injectFault(Clock clock, bool inject) {
    const std::scoped_lock lock(injectionMutex);
    injected.at(clock) = inject;
    FMTestThread::injectFault(injected[LOCAL_CLOCK] || injected[REMOTE_CLOCK]);
}

bool FMClockTest::doTheTest() {
    const int sc = config->getLocalSCNum();
    good[LOCAL_CLOCK] = isInputGood(qel::clockFrom(sc));
    good[REMOTE_CLOCK] = isInputGood(qel::clockFrom(1 - sc));
    return good[LOCAL_CLOCK] && good[REMOTE_CLOCK];
}

void FMClockTest::postTheTestResult(bool passed) {
    const auto statusOf = [&](Clock clock) {
        return testStatus(passed || (good.at(clock) && !injected.at(clock)));
    };
    failoverMgr->postTestResult(fmshare::LOCAL_CLOCK_TEST, statusOf(LOCAL_CLOCK));
    failoverMgr->postTestResult(fmshare::REMOTE_CLOCK_TEST, statusOf(REMOTE_CLOCK));
}

unsigned FMClockTest::getInterval() const { return config->getClockTestInterval(); }
