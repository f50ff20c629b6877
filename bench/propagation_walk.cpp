// How the time of a periodic walk that finds nothing to send grows with its list.

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <libQOZ/LogMsg.h>

#include "Figure.h"
#include "failover/FailoverMgr.h"
#include "propagation/walk/Walks.h"
#include "support/TempDir.h"

namespace {

using namespace propagation;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Lets a walk ask its questions but aborts on a connection or a transfer, so a walk that found
// something to send would end the benchmark instead of being timed.
class NothingToCarry : public Carrier {
    bool failoverActivated() override { return FailoverMgr::getFailoverActivationState(); }
    bool linkUp() override { return true; }
    PeerTimes connect() override { std::abort(); }
    int run(const Transfer&) override { std::abort(); }
    void start(const Transfer&, qel::Deadline) override { std::abort(); }
    void enqueue(const Transfer&) override { std::abort(); }
    int storeInHASram(hasramshare::HASramKey, const std::string&) override { std::abort(); }
};

class UnchangedFiles {
public:
    explicit UnchangedFiles(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string path = directory.write(std::to_string(i), "");
            // Source and destination are the same file, recorded as propagated with its present
            // stamp, so a walk finds nothing changed.
            lists[SYSTEM_LIST].insertFile(
                {.srcFile = path, .destFile = path, .propagated = examine(path).stamp()});
        }
    }

    Milliseconds walk() {
        const auto start = std::chrono::steady_clock::now();
        Walks(lists, carrier).filePropWorker(SYSTEM_LIST, [] { return false; });
        return std::chrono::steady_clock::now() - start;
    }

private:
    test::TempDir directory;
    Lists lists;
    NothingToCarry carrier;
};

}  // namespace

int main() {
    const test::TempDir data;
    QEL_DATA = data.path().c_str();
    setLevel(Severity::Notice);

    UnchangedFiles few(1'000);
    UnchangedFiles many(10'000);
    Milliseconds overFew = Milliseconds::max();
    Milliseconds overMany = Milliseconds::max();
    for (int round = 0; round < 50; ++round) {
        // Both sizes are walked in each round and the fastest walk of each is kept, so a busy
        // spell does not count against one alone.
        overFew = std::min(overFew, few.walk());
        overMany = std::min(overMany, many.walk());
    }
    bench::reportFigure("walk over 10,000 unchanged entries", overMany.count(), "ms");
    // Ten times the entries should take about ten times as long. The mark of 12 leaves a fifth
    // over, while a time that grew with the square of the list would give about 100.
    bench::reportFigure("  against one over 1,000", overMany / overFew, "times", 12);
}
