#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libKEST/KESTExec.h>
#include <libQOZ/Log.h>
#include <platform/base/Permissions.h>
#include <platform/os/Users.h>

#include "WaitStatus.h"
#include "WaitingForChild.h"

namespace {

using Failure = qel::Outcome::Failure;

constexpr int NOT_STARTED = 255;
constexpr int NO_PROCESS = -1;

std::vector<std::string> splitCommandLine(const std::string& line) {
    constexpr auto none = std::string::npos;
    std::size_t start = line.find_first_not_of(' ');
    if (start == none && !line.empty()) return {line};

    std::vector<std::string> words;
    while (start != none) {
        const bool quoted = line[start] == '"' || line[start] == '\'';
        std::size_t end = line.find(quoted ? line[start] : ' ', start + 1);
        if (quoted && end != none) ++end;
        words.push_back(line.substr(start, end - start));
        start = line.find_first_not_of(' ', end);
    }
    return words;
}

// An argument vector as convertToCharChar() makes it, freed as its caller has to.
class CharChar {
public:
    CharChar() = default;
    CharChar(const CharChar&) = delete;
    CharChar& operator=(const CharChar&) = delete;
    ~CharChar() {
        if (argv == nullptr) return;
        for (char** word = argv; *word != nullptr; ++word) std::free(*word);
        delete[] argv;
    }

    std::vector<std::string> words() const {
        std::vector<std::string> all;
        for (char** word = argv; word != nullptr && *word != nullptr; ++word) all.emplace_back(*word);
        return all;
    }

    char** argv = nullptr;
};

bool holdsPlatformRole(long uid) {
    return checkPlatAdminPermissions(uid) == 0 || checkPlatOperPermissions(uid) == 0 ||
           checkPlatServicePermissions(uid) == 0;
}

qel::Stream streamTo(const std::string& path) {
    return path.empty() ? qel::Stream(qel::NullDevice()) : qel::OutputFile{path};
}

int reportFailure(const qel::Outcome& outcome, const KESTExec::Options& options) {
    switch (outcome.failure) {
        case Failure::Fork: QEL_LOG(Severity::Err, FORK_FAILED, outcome.error); return NO_PROCESS;
        case Failure::Wait: return NO_PROCESS;
        case Failure::SetGroup: QEL_LOG(Severity::Err, KEST_SETGID_FAILED, outcome.error); break;
        case Failure::SetUser: QEL_LOG(Severity::Err, KEST_SETUID_FAILED, outcome.error); break;
        case Failure::Output:
            QEL_LOG(Severity::Err, FILE_CREAT_FAILED, options.outFile, outcome.error);
            break;
        case Failure::Errors:
            QEL_LOG(Severity::Err, FILE_CREAT_FAILED, options.errFile, outcome.error);
            break;
        default: break;
    }
    return NOT_STARTED;
}

}  // namespace

KESTExec::KESTExec(std::vector<std::string> users) : validUsers(std::move(users)) {}

// The callers know these forms by their declared signatures, which take the texts by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int KESTExec::exec(std::string program, std::string cmdline, std::string outFile, std::string errFile,
                   long uid, long gid) {
    CharChar arguments;
    if (convertToCharChar(cmdline, arguments.argv) != 0) return NOT_STARTED;
    return run(std::move(program), arguments.words(), cmdline,
               {std::move(outFile), std::move(errFile), uid, gid});
}

int KESTExec::exec(std::string program, std::string cmdline, std::string outFile, long uid, long gid) {
    return exec(std::move(program), std::move(cmdline), std::move(outFile), "", uid, gid);
}

int KESTExec::exec(std::string program, std::string cmdline, long uid, long gid) {
    return exec(std::move(program), std::move(cmdline), "", "", uid, gid);
}

int KESTExec::convertToCharChar(std::string cmdline, char**& argv) {
    argv = nullptr;
    return qel::reportingAllocationFailure("execArgs", MEM_ALLOC_FAILED, [&] {
        const std::vector<std::string> words = splitCommandLine(cmdline);
        argv = new char*[words.size() + 1]();
        for (std::size_t i = 0; i < words.size(); ++i) {
            argv[i] = strdup(words[i].c_str());
            if (argv[i] == nullptr) throw std::bad_alloc();
        }
        return 0;
    });
}

int KESTExec::exec(std::vector<std::string> arguments, const Options& options) const {
    if (arguments.empty()) return NOT_STARTED;
    std::string program = arguments.front();
    std::string cmdline = program;
    for (std::size_t i = 1; i < arguments.size(); ++i) cmdline += " " + arguments[i];
    return run(std::move(program), std::move(arguments), cmdline, options);
}

int KESTExec::run(std::string program, std::vector<std::string> arguments, const std::string& cmdline,
                  const Options& options) const {
    QEL_LOG(Severity::Debug, "** KESTExec::exec(\"%s\", \"%s\", %d, %d)", program, cmdline, options.uid,
            options.gid);
    qel::Command command{.arguments = std::move(arguments),
                         .program = std::move(program),
                         .output = streamTo(options.outFile),
                         .errors = streamTo(options.errFile),
                         .timeLimit = options.timeLimit,
                         .abandon = options.abandon};
    if (options.outDescriptor) command.output = *options.outDescriptor;
    if (options.uid != UNCHANGED) {
        if (const int refusal = checkUser(options.uid, command.program)) return refusal;
        command.uid = static_cast<uid_t>(options.uid);
        if (options.gid != UNCHANGED) command.gid = static_cast<gid_t>(options.gid);
    }
    if (command.program.empty()) return NOT_STARTED;

    const qel::WaitingForChild signalActions;
    const qel::Outcome outcome = qel::run(command);
    if (outcome.failure != Failure::None) return reportFailure(outcome, options);
    if (outcome.timedOut) QEL_LOG(Severity::Info, "%s did not end in time and was killed", command.program);

    const int result = qel::decodeWaitStatus(outcome.waitStatus);
    if (WIFEXITED(outcome.waitStatus)) QEL_LOG(Severity::Debug, "** Processed waitstatus = %d", result);
    return result;
}

int KESTExec::checkUser(long uid, const std::string& program) const {
    if (holdsPlatformRole(uid)) return 0;
    if (validUsers.empty()) {
        QEL_LOG(Severity::Err, KEST_FUNC_FAILED, "KESTExec::exec()", "the list of valid UIDs is empty");
        return KEST_FUNC_FAILED;
    }

    QEL_LOG(Severity::Debug, "getuid() = %d, geteuid() = %d", ::getuid(), ::geteuid());
    if (::getuid() != 0 && ::geteuid() != 0) {
        QEL_LOG(Severity::Err, KEST_INVALID_EUID, "root");
        return KEST_INVALID_EUID;
    }

    bool valid = false;
    if (validateUID(uid, valid) != CLI_SUCCESS) {
        QEL_LOG(Severity::Err, KEST_FUNC_FAILED, "KESTExec::validateUID()", "check the platform message log");
        return KEST_FUNC_FAILED;
    }
    if (valid) return 0;
    QEL_LOG(Severity::Err, KEST_INVALID_EXEC_USERNAME, uid, program);
    return KEST_INVALID_EXEC_USERNAME;
}

QELCLIErrCode KESTExec::validateUID(long uid, bool& valid) const {
    valid = false;
    return qel::reportingAllocationFailure("passwdData", CLI_NO_MEMORY, [&] {
        const std::optional<qel::User> user = qel::findUser(static_cast<uid_t>(uid));
        if (!user) {
            QEL_LOG(Severity::Err, GETPWUID_FAILED, errno);
            return CLI_NO_SUCH_METHOD;
        }
        valid = std::ranges::count(validUsers, user->name) > 0;
        return CLI_SUCCESS;
    });
}
