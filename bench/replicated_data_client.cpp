// The half of replicated_data that runs on the main controller.

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include <libKEST/ChkptProxy.h>
#include <libKEST/HASramProxy.h>
#include <platform/os/Clock.h>

namespace {

using namespace std::chrono_literals;

void require(QELCLIErrCode status) {
    if (status != CLI_SUCCESS) throw std::runtime_error("status " + std::to_string(status));
}

// One checkpoint for each line that comes through `requests`, holding the time of its writing.
void writeCheckpoints(const char* requests) {
    // Opening a FIFO for reading waits for a writer, and the loop below ends when the last writer
    // has closed it.
    std::ifstream lines(requests);
    if (!lines) throw std::runtime_error(std::string("cannot open ") + requests);
    ChkptProxy proxy;
    require(proxy.chkptInit("client", "", qel::YES));
    require(proxy.chkptOpenStatic(0));
    for (std::string line; std::getline(lines, line);) {
        // Taken before the call, so the time that the reader works out includes the whole of
        // chkptWrite.
        const std::string now = std::to_string(gethrtime());
        require(proxy.chkptWrite(0, now.data(), now.size()));
    }
}

// Repeats the call for two seconds and throws at the first that fails; 5,000 calls give 2,500 per
// second. A call under way when the time runs out still counts.
template <class Call>
double callsPerSecond(Call call) {
    constexpr std::chrono::seconds DURATION = 2s;
    int calls = 0;
    for (const auto end = std::chrono::steady_clock::now() + DURATION; std::chrono::steady_clock::now() < end;
         ++calls) {
        require(call());
    }
    return static_cast<double>(calls) / DURATION.count();
}

// Prints the writes and the reads per second.
void useRecord(unsigned size) {
    HASramProxy proxy;
    std::string data(size, 'x');
    // Operands of << are evaluated from left to right, so the record is written before it is read,
    // and the writes come first on the line.
    std::cout << callsPerSecond([&] { return proxy.write(hasramshare::FIRST_KEY, data.data(), size); }) << ' '
              << callsPerSecond([&] { return proxy.read(hasramshare::FIRST_KEY, data.data(), size); })
              << '\n';
    proxy.close(hasramshare::FIRST_KEY);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) throw std::runtime_error("takes: checkpoints REQUESTS | record SIZE");
    if (std::string(argv[1]) == "checkpoints") {
        writeCheckpoints(argv[2]);
    } else {
        // Any first argument other than "checkpoints" lands here, and a size that is not a number
        // throws.
        useRecord(std::stoi(argv[2]));
    }
} catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return EXIT_FAILURE;
}
