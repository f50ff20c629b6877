/*
 * Sets up the failover manager and controls its background threads. Construction queries the
 * product version and creates the threads object, through which the later calls suspend, resume or
 * inject faults into the tests. The current role decides which tests are touched, so callers must
 * suspend them before they give the role up. The end of an announced failover is kept apart from
 * the takeover timer, so it can be asked for without the thread.
 */
#include "failover/FailoverMgr.h"

#include <libKEST/KESTExec.h>
#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/LineReader.h>

#include "base/FOFileMgr.h"
#include "base/KESTConfig.h"
#include "failover/manager/Members.h"

namespace {

constexpr unsigned EVENT_QUEUE_LENGTH = 100;
constexpr unsigned NO_CHECKPOINT_SESSION = 0xFFFFFFFF;

std::string firstLineWithText(const std::string& path) {
    qel::LineReader file(path);
    // Reported with the code 1 whatever the cause, as the version query always has.
    constexpr int VERSION_FILE_UNREADABLE = 1;
    if (!file.opened()) QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, VERSION_FILE_UNREADABLE);

    // Empty lines are skipped, and a line that is too long does not end the search. A file with
    // two empty lines and then "Q 1" gives "Q 1".
    for (std::string line; file.nextLine(line) || file.state() == qel::LineReader::State::LineTooLong;) {
        if (!line.empty()) return line;
    }
    return "";
}

// Empty if it cannot be had.
std::string readProductVersion(const KESTConfig& config) {
    // Without a file to catch its output the query is skipped, and says nothing.
    const qel::TempFile output(FOFileMgr().getTmpDir(), "qelversion");
    if (output.error() != 0) return "";

    KESTExec runner(config.getFailoverValidUIDs());
    if (const int rc = runner.exec("qelversion", "qelversion -t", output.path(), 0)) {
        QEL_LOG(Severity::Err, KEST_COMMAND_FAILED_W_CODE, "qelversion(1M)", "exit code = ", rc);
        return "";
    }
    return firstLineWithText(output.path());
}

}  // namespace

// A failed version query or a lack of memory for it leaves the version empty and does not stop the
// construction.
FailoverMgr::FailoverMgr(KESTConfig& cfg)
    : QELRecvEvent(CONCURRENT_EVENTS, EVENT_QUEUE_LENGTH, nullptr, NO_CHECKPOINT_SESSION),
      config(cfg),
      localSCNum(cfg.getLocalSCNum()),
      qelVersion(qel::reportingAllocationFailure("execObj", "", [&] { return readProductVersion(cfg); })),
      proxies(std::make_unique<Proxies>()),
      threads(new Threads{this, &cfg}) {}

FailoverMgr::~FailoverMgr() { proxies->wixRequestor.unregisterForAllEvents(); }

void FailoverMgr::startTakeoverTimer() {
    // A second request before the takeover call belongs to the same failover, as the timer counts from
    // the first.
    announcedFailoverEnd.update([](std::optional<qel::Deadline>& end) {
        // A request at time 0 sets the end to DEADLINE; one halfway there leaves it, and one at
        // DEADLINE or later sets a new end. The comparison matches isFailoverUnderWay, which also
        // counts the exact end as over.
        if (!end || *end <= std::chrono::steady_clock::now())
            end = qel::deadlineAfter(FMTakeoverTimer::DEADLINE);
    });
    threads->takeoverTimer.start();
}

// The announced end stays as it is, so isFailoverUnderWay can remain true until that time has
// passed.
void FailoverMgr::stopTakeoverTimer() { threads->takeoverTimer.terminate(); }

bool FailoverMgr::isFailoverUnderWay() const {
    const std::optional<qel::Deadline> end = announcedFailoverEnd.get();
    return end && std::chrono::steady_clock::now() < *end;
}

// Does nothing once the role is UNKNOWN_ROLE, which is why doFailover calls it before resign. The
// heartbeat is left running here, as it has to be stopped at its own point in the failover.
void FailoverMgr::suspendFMTests() {
    if (role == qel::UNKNOWN_ROLE) return;

    threads->healthMonitor.suspend();
    threads->consoleBusTest.suspend();
    threads->i2NetTest.suspend();
    threads->xNetTest.suspend();
    threads->diskSpaceTest.suspend();
    threads->sysMemoryTest.suspend();
    if (role == qel::MAIN) threads->clockTest.suspend();
}

void FailoverMgr::resumeFMTests() {
    if (role == qel::UNKNOWN_ROLE) return;

    // Any known role but SPARE gets the clock test, BECOMING_MAIN included, whereas the suspension
    // touches it only for MAIN.
    if (role != qel::SPARE) resumeOrStart(threads->clockTest);
    resumeOrStart(threads->consoleBusTest);
    resumeOrStart(threads->i2NetTest);
    resumeOrStart(threads->xNetTest);
    resumeOrStart(threads->diskSpaceTest);
    resumeOrStart(threads->sysMemoryTest);
    // Last here and first in suspendFMTests, so the monitor is not resumed ahead of the tests.
    resumeOrStart(threads->healthMonitor);
}

// Any value but YES withdraws the fault. The two clock faults go to the same thread, told apart by
// the clock, and an unknown type changes nothing yet also gives 0.
int FailoverMgr::injectFault(fmshare::TestType type, qel::YesNo inject) {
    const bool on = inject == qel::YES;
    switch (type) {
        case fmshare::XNET_TEST: threads->xNetTest.injectFault(on); break;
        case fmshare::I2NET_TEST: threads->i2NetTest.injectFault(on); break;
        case fmshare::DISK_TEST: threads->diskSpaceTest.injectFault(on); break;
        case fmshare::MEMORY_TEST: threads->sysMemoryTest.injectFault(on); break;
        case fmshare::CBUS_TEST: threads->consoleBusTest.injectFault(on); break;
        case fmshare::LOCAL_CLOCK_TEST: threads->clockTest.injectFault(FMClockTest::LOCAL_CLOCK, on); break;
        case fmshare::REMOTE_CLOCK_TEST: threads->clockTest.injectFault(FMClockTest::REMOTE_CLOCK, on); break;
    }
    return 0;
}
