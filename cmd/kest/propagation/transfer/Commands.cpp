/*
 * Turns a command constant and its operands into an argument list, runs it through KESTExec and
 * reports the result as a Ran. Commands that reach the peer go through runCapturing(), which runs
 * them as root under a size-based time limit and collects their output by way of temporary files.
 * runOnPeer() goes one step further and recovers the remote script's own status from that output.
 */
#include "propagation/transfer/Commands.h"

#include <cstdlib>
#include <iterator>
#include <sstream>

#include <libKEST/ShellQuote.h>
#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/LineReader.h>

namespace propagation {
namespace {

using namespace std::chrono_literals;

// The remote shell's own exit status says only whether it reached the peer.
constexpr std::string_view STATUS_MARKER = "return_status=";

std::string joinedLines(const std::string& path) {
    std::string text;
    qel::LineReader file(path);
    for (std::string line; file.nextLine(line);) text += line;
    return text;
}

}  // namespace

// No bytes give 20 s; 1,000,000 bytes add 2,000 ms, which makes 22 s.
std::chrono::milliseconds timeLimitFor(off_t bytes) {
    constexpr off_t slowestBytesPerMillisecond = 500;
    return 20s + std::chrono::milliseconds(bytes / slowestBytesPerMillisecond);
}

std::string commandLine(const char* command, const std::vector<std::string>& operands) {
    std::string line = command;
    for (const std::string& operand : operands) line += " " + operand;
    return line;
}

// The runner is built from `setting`, not from `given`, which has been moved from by then; so
// `setting` must stay declared before `runner`.
Commands::Commands(Setting given) : setting(std::move(given)), runner(setting.validUsers) {}

Ran Commands::run(const char* command, const std::vector<std::string>& operands,
                  const KESTExec::Options& options) const {
    // Only the command is split at white space: "/usr/bin/rcp -p" becomes two arguments, while an
    // operand with a space in it stays one.
    std::istringstream words(command);
    std::vector<std::string> arguments(std::istream_iterator<std::string>(words), {});
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    return {commandLine(command, operands), runner.exec(std::move(arguments), options)};
}

Ran Commands::copyToPeer(const std::string& workFile, off_t size) const {
    return runCapturing(RCP, {workFile, setting.peerAddress + ":" + workFile}, size);
}

Ran Commands::copyFromPeer(const std::string& workFile, off_t size) const {
    return runCapturing(RCP, {setting.peerAddress + ":" + workFile, workFile}, size);
}

Ran Commands::runOnPeer(const std::string& script, off_t bytesMoved) const {
    // The quoting keeps the script one word for the login shell, which then echoes the status of
    // /sbin/sh.
    const std::string forLoginShell =
        "/sbin/sh -c " + qel::shellQuote(script) + "; echo " + std::string(STATUS_MARKER) + "$?";
    Ran ran = runCapturing(RSH, {setting.peerAddress, forLoginShell}, bytesMoved);
    if (ran.failed()) return ran;

    // The last marker counts, since the script may print the same text itself. Output "5120" and
    // then "return_status=0" arrives joined as "5120return_status=0", and leaves status 0 and
    // output "5120".
    const auto marker = ran.output.rfind(STATUS_MARKER);
    if (marker == std::string::npos) return {ran.commandLine, KEST_BAD_EXIT_CODE};
    ran.status = std::atoi(ran.output.c_str() + marker + STATUS_MARKER.size());
    ran.output.resize(marker);
    return ran;
}

Ran Commands::runCapturing(const char* command, const std::vector<std::string>& operands,
                           off_t bytesMoved) const {
    const qel::TempFile output(setting.tmpDir, "kest_stdout");
    const qel::TempFile errors(setting.tmpDir, "kest_stderr");
    Ran ran = run(command, operands,
                  {.outFile = output.path(),
                   .errFile = errors.path(),
                   .uid = AS_ROOT,
                   .timeLimit = timeLimitFor(bytesMoved),
                   .abandon = setting.peerLost});
    ran.output = joinedLines(output.path());
    ran.errors = joinedLines(errors.path());
    return ran;
}

}  // namespace propagation
