// Pushes against the bare commands that they run, and a full synchronisation of many files, on a pair.

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Figure.h"
#include "scenarios/fixture/Pair.h"

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;
using std::chrono::steady_clock;

constexpr int ROUNDS = 5;

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("failed: " + what);
}

Milliseconds timeOf(const test::Controller& sc, const std::vector<std::string>& command) {
    const auto start = steady_clock::now();
    require(sc.run(command).ok(), command.back());
    return steady_clock::now() - start;
}

// Less the time that it takes to get into the controller.
Milliseconds timeOfOne(const test::Controller& sc, const std::vector<std::string>& repeating, int times) {
    // For a script, "true" ignores its argument and costs the mere entry; for probe, its own start
    // is taken off as well. With 30 pushes in 1,600 ms and a baseline of 100 ms, one push comes to
    // 50 ms.
    return (timeOf(sc, repeating) - timeOf(sc, {repeating.front() == "probe" ? "probe" : "true", "role"})) /
           times;
}

Milliseconds timeOfScript(const test::Controller& sc, const std::string& script, int times) {
    // Makes the shell stop at the first command that fails, so that timeOf throws instead of
    // timing a script that did half its work.
    std::string repeated = "set -e";
    for (int i = 0; i < times; ++i) repeated += "; " + script;
    return timeOfOne(sc, {"sh", "-c", repeated}, times);
}

Milliseconds timeOfPush(const test::Pair& pair, int times) {
    std::vector<std::string> command{"probe", "push", "/file"};
    // One probe process makes all the pushes, parted by "--": three times gives "probe push /file
    // -- push /file -- push /file".
    for (int i = 1; i < times; ++i) command.insert(command.end(), {"--", "push", "/file"});
    return timeOfOne(pair.sc0, command, times);
}

Milliseconds timeOfBareCommands(const test::Pair& pair, int times) {
    const std::string send = "tar cfp /w.tar /file; rcp -p /w.tar " + pair.sc1.i2Address() + ":/w.tar";
    // The archive has to be on sc1 before it is unpacked there, so the two halves run one after
    // the other and their times add up.
    Milliseconds time = timeOfScript(pair.sc0, send, times);
    time += timeOfScript(pair.sc1, "tar xfp /w.tar -C /", times);
    require(pair.sc0.shell("rm /w.tar").ok() && pair.sc1.shell("rm /w.tar").ok(), "cleaning up");
    return time;
}

void measurePush(const test::Pair& pair, const std::string& size, int times, std::optional<double> mark) {
    require(pair.sc0.shell("head -c " + size + " /dev/urandom >/file").ok(), "making the file");
    // The fastest round is kept, since other work on the machine tends to add time and not to save
    // it.
    Milliseconds push = Milliseconds::max();
    Milliseconds bare = Milliseconds::max();
    for (int round = 0; round < ROUNDS; ++round) {
        push = std::min(push, timeOfPush(pair, times));
        bare = std::min(bare, timeOfBareCommands(pair, times));
    }
    bench::reportFigure(("push of " + size).c_str(), push.count(), "ms", mark);
    // Dividing one duration by another leaves a plain number: 54 ms against 40 ms is 1.35, which
    // meets the mark.
    bench::reportFigure("  against its bare commands", push / bare, "times", 1.5);
}

void measureFullSynchronisation(const test::Pair& pair) {
    constexpr int files = 2000;
    const std::string directory = "/var/opt/BRAMQEL/data/shared";
    require(pair.sc0.probe({"deactivate"}).ok(), "deactivating");
    // Written before the clock starts, so that the time covers the activation and the arrival of
    // the files, not their making.
    for (int i = 0; i < files; ++i) pair.sc0.write(directory + "/" + std::to_string(i), "small");

    const auto start = steady_clock::now();
    require(pair.sc0.probe({"activate"}).ok(), "activating");
    const auto allThere = [&] {
        // The count must be exactly 2,000, so a further entry in the directory would keep this
        // from coming true.
        return std::stoi(pair.sc1.shell("ls " + directory + " | wc -l").out) == files;
    };
    require(test::waitUntil("all files", allThere), "synchronising");
    const std::chrono::duration<double> time = steady_clock::now() - start;

    bench::reportFigure("full synchronisation of 2,000 small files", files / time.count(), "files/s");
    bench::reportFigure("  transfers that failed", pair.sc0.timesLogged("Propagation/retrieval"), "", 0);
}

}  // namespace

int main() try {
    const test::Pair pair;
    require(pair.up(), "booting the pair");
    measurePush(pair, "4KB", 30, 54);
    measurePush(pair, "100MB", 1, std::nullopt);
    measureFullSynchronisation(pair);
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
