#include <cstdlib>

#include <libKEST/ShellQuote.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <platform/base/SafeProcess.h>

#include "../exec/WaitStatus.h"
#include "WholeInteger.h"

namespace {

constexpr const char* REMOTE_SHELL = "/bin/rsh";

// The remote shell ends with 0 whatever its command did, so the status comes back in the output.
constexpr std::string_view STATUS_MARKER = "return_status=";

std::string statusTextIn(std::string_view output) {
    const std::size_t marker = output.rfind(STATUS_MARKER);
    if (marker == std::string_view::npos) return "";
    output.remove_prefix(marker + STATUS_MARKER.size());
    return std::string(output.substr(0, output.find_first_of(" \r\n")));
}

int runRemotely(const std::string& host, const std::string& command, int& exitStatus,
                qel::TimeLimit timeLimit) {
    using Failure = qel::Outcome::Failure;
    const std::string reporting = command + "; echo \"" + std::string(STATUS_MARKER) + "$?\"";
    std::string output;
    const qel::Outcome outcome =
        qel::readCommandOutput({REMOTE_SHELL, "-n", host, reporting}, output, timeLimit);
    if (outcome.failure != Failure::None && outcome.failure != Failure::Wait) {
        QEL_LOG(Severity::Err, PIPE_OPEN_FAILED, outcome.error);
        return PIPE_OPEN_FAILED;
    }

    // The caller is given what the text reads as, whole or not; only the result tells which. The output
    // was read before the remote shell's end was collected, so a failure to collect it changes only the
    // result.
    const std::string statusText = outcome.timedOut ? "" : statusTextIn(output);
    exitStatus = static_cast<int>(std::strtol(statusText.c_str(), nullptr, 0));
    int result = exitStatus == 0 ? 0 : -1;
    if (!qel::wholeInteger(statusText)) {
        QEL_LOG(Severity::Err, KEST_BAD_EXIT_CODE, statusText, command);
        result = KEST_BAD_EXIT_CODE;
    }
    if (outcome.failure == Failure::Wait) {
        QEL_LOG(Severity::Err, PIPE_CLOSE_FAILED, outcome.error);
        result = PIPE_CLOSE_FAILED;
    }
    return result;
}

}  // namespace

std::string qel::shellQuote(std::string_view text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return word + "'";
}

int kestSystem(const char* command) {
    const int status = system_safe(command);
    if (command == nullptr) return status;
    if (status != -1) return qel::decodeWaitStatus(status);
    QEL_LOG(Severity::Err, SYSTEM_FAILED, "errno", errno);
    return SYSTEM_FAILED;
}

int kestRshCommand(const std::string& host, const std::string& command, int& exitStatus) {
    return qel::rshCommand(host, command, exitStatus, std::nullopt);
}

int qel::rshCommand(const std::string& host, const std::string& command, int& exitStatus,
                    TimeLimit timeLimit) {
    // The remote shell would take such a host for an option.
    if (command.empty() || host.starts_with('-')) return -1;
    return qel::reportingAllocationFailure("output", PIPE_OPEN_FAILED,
                                           [&] { return runRemotely(host, command, exitStatus, timeLimit); });
}
