#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <libQELMsg/Messages.h>
#include <platform/base/QELCLIErrCode.h>
#include <platform/os/Spawn.h>

// Runs a program, as a checked user if one is given, and waits for it. Threads may share one object; a
// call is no cancellation point.
//
// A user must hold one of the platform's roles (root does) or be among the valid users. uid -1 changes
// neither user nor group and checks nothing; gid -1 keeps the group. A stream without a file goes to the
// null device. The files are opened as that user (qel::OutputFile); one that exists keeps its mode.
//
// The result is the program's exit code, or
//   255                 it could not be started: group, user, output file, no such program
//   a signal's number   it was killed; SIGKILL at the time limit
//   SYSTEM_FAILED       it was killed and left a core file
//   -1                  no process could be made or collected
//   a message number    the user was refused, and nothing was run.
class KESTExec {
public:
    static constexpr long UNCHANGED = -1;

    struct Options {
        std::string outFile{};
        std::string errFile{};
        long uid = UNCHANGED;
        long gid = UNCHANGED;
        qel::TimeLimit timeLimit{};          // Kills the program and all that it has started.
        std::stop_token abandon{};           // With a time limit: does so on request.
        std::optional<int> outDescriptor{};  // In place of `outFile`; the user need not be able to open it.
    };

    KESTExec() = default;
    KESTExec(std::vector<std::string> users);  // NOLINT(google-explicit-constructor): a list converts.

    // `cmdline` begins with the program's name and is split at blanks. A word that begins with a quote
    // runs to the closing one, and keeps both. No shell is involved.
    int exec(std::string program, std::string cmdline, std::string outFile, std::string errFile,
             long uid = UNCHANGED, long gid = UNCHANGED);
    int exec(std::string program, std::string cmdline, std::string outFile, long uid = UNCHANGED,
             long gid = UNCHANGED);
    int exec(std::string program, std::string cmdline, long uid = UNCHANGED, long gid = UNCHANGED);

    // The first argument names the program, and each reaches it as it is:
    //
    //     runner.exec({"/usr/bin/cp", "-p", from, to}, {.uid = owner, .timeLimit = 30s});
    int exec(std::vector<std::string> arguments, const Options& options) const;

    // Whether a command may run as `uid`: 0, or the message number that exec would give, logged.
    int mayRunAs(long uid, const std::string& program) const { return checkUser(uid, program); }

private:
    int run(std::string program, std::vector<std::string> arguments, const std::string& cmdline,
            const Options& options) const;
    int checkUser(long uid, const std::string& program) const;
    QELCLIErrCode validateUID(long uid, bool& valid) const;

    // The words of `cmdline`, each a strdup() copy, and a null pointer after them; the caller frees each
    // word and delete[]s the array, also after a failure. 0 or MEM_ALLOC_FAILED.
    static int convertToCharChar(std::string cmdline, char**& argv);

    std::vector<std::string> validUsers;
};
