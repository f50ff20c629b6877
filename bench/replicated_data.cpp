// How soon a checkpoint is on the spare, and how fast the HA-SRAM is.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <platform/os/Clock.h>
#include <platform/os/UniqueFd.h>

#include "Figure.h"
#include "scenarios/fixture/Pair.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using test::Controller;
using test::Pair;

// Odd, so that the median is a real middle: index 21 / 2 = 10 of the sorted rounds has ten on
// either side.
constexpr int ROUNDS = 21;
// Before each checkpoint and each bare push, so that neither finds the other's work under way.
constexpr auto PAUSE = 300ms;
constexpr auto ARRIVAL_LIMIT = 10s;
constexpr double NANOSECONDS_PER_MILLISECOND = 1e6;
constexpr double MILLISECONDS_PER_SECOND = 1e3;
constexpr const char* CLIENT = "replicated_data_client";
constexpr const char* REQUESTS = "/tmp/checkpoint-requests";
constexpr const char* CHECKPOINT = "/var/opt/BRAMQEL/data/.failover/chkpt/0.0.1.0";

// Gives what a command printed, or throws what it wrote to its error stream, so that a client's
// own reason comes out.
std::string outputOf(const test::Outcome& outcome) {
    if (!outcome.ok()) throw std::runtime_error(outcome.err);
    return outcome.out;
}

// Asks the client on the main for checkpoints, one a line.
class CheckpointWriter {
public:
    explicit CheckpointWriter(const Pair& pair) : spare(pair.sc1) {
        // The FIFO has to exist before the client starts, since the client opens it at once and
        // gives up if it cannot. One left from before will do.
        pair.sc0.onDisk([] {
            if (::mkfifo(REQUESTS, S_IRUSR | S_IWUSR) != 0 && errno != EEXIST) {
                throw std::system_error(errno, std::generic_category(), REQUESTS);
            }
        });
        client = pair.sc0.start({CLIENT, "checkpoints", REQUESTS});
        pair.sc0.onDisk([this] { openRequests(); });
    }
    CheckpointWriter(const CheckpointWriter&) = delete;
    CheckpointWriter& operator=(const CheckpointWriter&) = delete;

    ~CheckpointWriter() {
        // Closing comes first: it ends the client's input and thereby its loop, while waiting with
        // the FIFO still open would not end. After client.get() the future is no longer valid and
        // there is nothing to wait for.
        requests.reset();
        if (client.valid()) client.wait();
    }

    // From the moment the client wrote it until it is seen on the spare.
    double nextMilliseconds() {
        // One newline is one request. Once the client has ended the write fails; then the client's
        // error is thrown if it failed, and the general one below if it ended well.
        if (::write(requests.get(), "\n", 1) != 1) {
            outputOf(client.get());
            throw std::runtime_error("the client took no more requests");
        }
        std::optional<hrtime_t> taken;
        spare.onDisk([&] {
            for (const auto limit = std::chrono::steady_clock::now() + ARRIVAL_LIMIT;
                 !taken && std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(100us)) {
                const std::string written = test::contentOf(CHECKPOINT);
                // Until the new checkpoint arrives the file holds the former one or nothing; the
                // time written in it tells the two apart.
                if (written.empty() || written == last) continue;
                // The content is the client's gethrtime() at the writing, so both processes must
                // read the same clock: 5,000,000 in the file, seen at 12,000,000, makes 7 ms. The
                // pause between two looks can add about 0.1 ms.
                taken = gethrtime() - std::stoll(written);
                last = written;
            }
        });
        if (!taken) throw std::runtime_error("a checkpoint did not reach the spare");
        return static_cast<double>(*taken) / NANOSECONDS_PER_MILLISECOND;
    }

private:
    // Without a reader the opening would wait for ever.
    void openRequests() {
        while (client.wait_for(1ms) != std::future_status::ready) {
            // A non-blocking open for writing fails while nobody reads, so this tries again about
            // each millisecond until the client has opened its end or has ended. Clearing the flag
            // afterwards makes the later writes blocking ones.
            requests.reset(::open(REQUESTS, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (requests && ::fcntl(requests.get(), F_SETFL, 0) == 0) return;
        }
        outputOf(client.get());
        throw std::runtime_error("the client ended before it was asked for checkpoints");
    }

    const Controller& spare;
    std::future<test::Outcome> client;
    qel::UniqueFd requests;
    std::string last;
};

// Times the commands alone, inside the controller.
double millisecondsOf(const Controller& sc, const std::string& commands) {
    // Needs bash for EPOCHREALTIME, which gives seconds with a fraction: from 100.2500 to 100.2625
    // is 12.5 ms. A failing command leaves through exit with its own status, and outputOf then
    // throws.
    const std::string script = "start=$EPOCHREALTIME; " + commands + " || exit; echo $start $EPOCHREALTIME";
    std::istringstream times(outputOf(sc.run({"bash", "-c", script})));
    double start = 0;
    double end = 0;
    times >> start >> end;
    return (end - start) * MILLISECONDS_PER_SECOND;
}

double barePushMilliseconds(const Pair& pair) {
    const double sending =
        millisecondsOf(pair.sc0, std::string("tar cfp /tmp/bare.tar ") + CHECKPOINT +
                                     " && rcp /tmp/bare.tar " + pair.sc1.i2Address() + ":/tmp");
    return sending + millisecondsOf(pair.sc1, "tar xfp /tmp/bare.tar -C /tmp");
}

// The two take turns, so that the machine's other work weighs on both alike.
void measureCheckpoints(const Pair& pair) {
    CheckpointWriter writer(pair);
    std::vector<double> checkpoints;
    std::vector<double> ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        std::this_thread::sleep_for(PAUSE);
        const double checkpoint = writer.nextMilliseconds();
        std::this_thread::sleep_for(PAUSE);
        checkpoints.push_back(checkpoint);
        // Each checkpoint is set against the push of its own round, so the report shows the median
        // of the quotients and not the quotient of two medians.
        ratios.push_back(checkpoint / barePushMilliseconds(pair));
    }
    bench::reportRounds("chkptWrite, until the data are on the spare", checkpoints, "ms");
    bench::reportRounds("that, against the bare commands of a push", ratios, "times", 1.5);
}

void measureRecord(const Controller& main, const std::string& what, int size) {
    double writes = 0, reads = 0;
    // Read in the order in which useRecord prints them.
    std::istringstream(outputOf(main.run({CLIENT, "record", std::to_string(size)}))) >> writes >> reads;
    bench::reportFigure(("HA-SRAM writes of " + what).c_str(), writes, "per s");
    bench::reportFigure(("HA-SRAM reads of " + what).c_str(), reads, "per s");
}

}  // namespace

int main() try {
    std::signal(SIGPIPE, SIG_IGN);  // A client that has ended tells why.
    const Pair pair(1);
    if (const auto up = pair.up(); !up) throw std::runtime_error(up.message());

    measureCheckpoints(pair);

    measureRecord(pair.sc0, "a mini record (28 bytes)", 28);
    measureRecord(pair.sc0, "the largest record (127,996 bytes)", 127996);
} catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return EXIT_FAILURE;
}
