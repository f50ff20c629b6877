// How soon a checkpoint is on the spare, and how fast the HA-SRAM is.

#include <iostream>
#include <sstream>
#include <thread>

#include <platform/os/Clock.h>

#include "Figure.h"
#include "scenarios/fixture/Pair.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using test::Controller;
using test::Pair;

constexpr int ROUNDS = 30;
constexpr double NANOSECONDS_PER_MILLISECOND = 1e6;
constexpr const char* CLIENT = "replicated_data_client";
constexpr const char* CHECKPOINT = "/var/opt/BRAMQEL/data/.failover/chkpt/0.0.1.0";

std::string outputOf(const test::Outcome& outcome) {
    if (!outcome.ok()) throw std::runtime_error(outcome.err);
    return outcome.out;
}

double checkpointMilliseconds(const Pair& pair) {
    auto client = pair.sc0.start({CLIENT, "checkpoints", std::to_string(ROUNDS + 1)});
    hrtime_t total = 0;
    int arrivals = 0;
    pair.sc1.onDisk([&] {
        for (std::string last; client.wait_for(500us) != std::future_status::ready;) {
            const std::string written = test::contentOf(CHECKPOINT);
            if (written.empty() || written == last) continue;
            total += gethrtime() - std::stoll(written);
            ++arrivals;
            last = written;
        }
    });
    outputOf(client.get());
    return static_cast<double>(total) / arrivals / NANOSECONDS_PER_MILLISECOND;
}

double millisecondsOf(const Controller& sc, const std::string& commands) {
    const std::string script = "set -e; start=$(date +%s%N); for n in $(seq " + std::to_string(ROUNDS) +
                               "); do " + commands + "; done; echo $(($(date +%s%N) - start))";
    return std::stod(outputOf(sc.shell(script))) / ROUNDS / NANOSECONDS_PER_MILLISECOND;
}

double barePushMilliseconds(const Pair& pair) {
    const double sending =
        millisecondsOf(pair.sc0, std::string("tar cfp /tmp/bare.tar ") + CHECKPOINT + "; rcp /tmp/bare.tar " +
                                     pair.sc1.i2Address() + ":/tmp");
    return sending + millisecondsOf(pair.sc1, "tar xfp /tmp/bare.tar -C /tmp");
}

void measureRecord(const Controller& main, const std::string& what, int size) {
    double writes = 0, reads = 0;
    std::istringstream(outputOf(main.run({CLIENT, "record", std::to_string(size)}))) >> writes >> reads;
    bench::reportFigure(("HA-SRAM writes of " + what).c_str(), writes, "per s");
    bench::reportFigure(("HA-SRAM reads of " + what).c_str(), reads, "per s");
}

}  // namespace

int main() try {
    const Pair pair(1);
    if (const auto up = pair.up(); !up) throw std::runtime_error(up.message());

    const double checkpoint = checkpointMilliseconds(pair);
    bench::reportFigure("chkptWrite, until the data are on the spare", checkpoint, "ms");
    bench::reportFigure("that, against the bare commands of a push", checkpoint / barePushMilliseconds(pair),
                        "times", 1.5);

    measureRecord(pair.sc0, "a mini record (28 bytes)", 28);
    measureRecord(pair.sc0, "the largest record (127,996 bytes)", 127996);
} catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return EXIT_FAILURE;
}
