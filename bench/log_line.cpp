// What a log call costs its caller when the line is filtered out, and when it is delivered.

#include <chrono>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>
#include <libQOZ/ZULDoor.h>
#include <platform/base/Paths.h>

#include "Figure.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

double nanosecondsPerLine(Severity_t severity, int lines) {
    const auto start = std::chrono::steady_clock::now();
    for (int line = 0; line < lines; ++line) QEL_LOG(severity, "line %d of %s", line, "the benchmark");
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / lines;
}

// Takes every line and has no settings, which leaves the defaults.
void serveAsLogDaemon(DoorServer& server) {
    static test::FunctionService service([] { DoorService::doorReturn(); });
    server.registerObj(&service, qel::zul::MESSAGE_OBJECT);
    server.registerObj(&service, qel::zul::SETTINGS_OBJECT);
}

}  // namespace

int main() {
    const test::TempDir directory;
    const std::string door = directory / "zul";
    ZUL_DOOR = door.c_str();
    const test::ServerProcess daemon(door, serveAsLogDaemon);
    nanosecondsPerLine(Severity::Err, 100);

    bench::reportFigure("log line, filtered", nanosecondsPerLine(Severity::Debug, 20'000'000), "ns");
    bench::reportFigure("log line, delivered to the log daemon",
                        nanosecondsPerLine(Severity::Err, 20'000) / 1000, "us");
    setFile((directory / "file").c_str());
    bench::reportFigure("log line, written to a named file", nanosecondsPerLine(Severity::Err, 20'000) / 1000,
                        "us");
}
