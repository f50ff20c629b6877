/*
 * Runs one pass of a health test and posts its result.
 */
#include "base/FMTestThread.h"

#include <platform/os/Clock.h>

void FMTestThread::threadFunction() {
    if (getInterval() == 0) {
        // Replaces a failure posted earlier, which would otherwise outlast the switched-off test.
        postTheTestResult(true);
        suspend();
    } else {
        const bool passed = doTheTest();
        postTheTestResult(passed && !injectedFault);
    }
    qel::sleepFor(std::chrono::seconds(getInterval()));
}
