#pragma once

#include <sys/types.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include <libKEST/KESTExec.h>

namespace propagation {

// A program with its options.
inline constexpr const char* RSH = "/usr/bin/rsh -n";
inline constexpr const char* RM = "/usr/bin/rm -f";
inline constexpr const char* CP = "/usr/bin/cp -p";
inline constexpr const char* RCP = "/usr/bin/rcp -p";
inline constexpr const char* CHOWN = "/usr/bin/chown";
inline constexpr const char* CHGRP = "/usr/bin/chgrp";

inline constexpr long AS_ROOT = 0;

// Real time for a command that moves so many bytes: too long for any machine that works at all.
std::chrono::milliseconds timeLimitFor(off_t bytes);

// A command that has run. `status` is as from KESTExec.
struct Ran {
    bool failed() const { return status != 0; }

    std::string commandLine;  // For the log only: its words are not quoted.
    int status = 0;
    std::string output{};  // Of commands that reach the peer; their lines joined without separators.
    std::string errors{};
};

// The command with its operands, as a log shows it: the words are not quoted.
std::string commandLine(const char* command, const std::vector<std::string>& operands);

// Runs the commands of one transfer, each for a bounded time.
class Commands {
public:
    struct Setting {
        std::vector<std::string> validUsers;
        std::string tmpDir;  // The same on both controllers.
        std::string peerAddress{};
        std::stop_token peerLost{};  // Ends the commands that reach the peer.
    };

    explicit Commands(Setting given);

    const std::string& tmpDir() const { return setting.tmpDir; }

    // Each operand reaches the program as it is.
    Ran run(const char* command, const std::vector<std::string>& operands,
            const KESTExec::Options& options) const;

    // Whether `program` could run as `uid`; the refusal is logged.
    bool mayRunAs(uid_t uid, const char* program) const { return runner.mayRunAs(uid, program) == 0; }

    // The peer's shell sees the path of a remote copy: only work names may be given.
    Ran copyToPeer(const std::string& workFile, off_t size) const;
    Ran copyFromPeer(const std::string& workFile, off_t size) const;

    // Has the peer's /sbin/sh run `script`, whose paths the caller has quoted. The status is the script's
    // own, or not 0 if none came back.
    Ran runOnPeer(const std::string& script, off_t bytesMoved = 0) const;

private:
    Ran runCapturing(const char* command, const std::vector<std::string>& operands, off_t bytesMoved) const;

    Setting setting;
    KESTExec runner;
};

}  // namespace propagation
