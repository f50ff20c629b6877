#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <future>
#include <memory>

#include <libKEST/CmdSyncProxy.h>
#include <libKEST/KESTExec.h>
#include <libKEST/kestUtils.h>
#include <libQOZ/Log.h>
#include <platform/base/LineReader.h>

namespace {

// Real time, and longer than a door call with all its retries.
constexpr std::chrono::seconds ANSWER_LIMIT{15};

// The thread's argument. Its end tells the thread's starter that it need not wait any longer.
struct Starter {
    ~Starter() { released.set_value(); }

    std::promise<void> released;
};

// By the effective user: the daemon's real one is not root. That there is no file is the usual case.
bool mayReplay(const std::string& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
    if (errno != ENOENT) QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, errno);
    return false;
}

bool askValidUsers(std::vector<std::string>& users) {
    int failure = 0;
    try {
        int extCode = 0;
        failure = CmdSyncProxy(KEST_DOOR).getValidUIDs(users, extCode);
    } catch (QELCLIErrCode notBound) {
        failure = notBound;
    } catch (int doorFailure) {
        failure = doorFailure;
    }
    if (failure != 0) QEL_LOG(Severity::Err, KEST_CMDSYNC_RESTART_FAILED, failure);
    return failure == 0;
}

std::string commandLineOf(const qel::CmdSyncEntry& entry) {
    std::string line = entry.command + " ";
    if (entry.interimId > 0) line += "-M " + std::to_string(entry.interimId);
    if (!entry.param.empty()) line += " " + entry.param;
    return line;
}

void restart(const std::string& line, KESTExec& runner) {
    qel::CmdSyncEntry entry;
    if (!qel::parseCmdSyncEntry(line, entry)) {
        QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, line);
        return;
    }
    const std::string commandLine = commandLineOf(entry);
    QEL_LOG(Severity::Debug, "Executing \"%s\"", commandLine);
    if (const int result = runner.exec(entry.command, commandLine, entry.uid, entry.gid)) {
        QEL_LOG(Severity::Info, KEST_CMDSYNC_RESTART_CMD_ERROR, commandLine, result);
    }
}

void replay(const std::string& path, std::unique_ptr<Starter> starter) {
    if (!mayReplay(path)) return;
    qel::LineReader file(path);
    if (!file.opened()) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, file.error());
        return;
    }
    std::vector<std::string> users;
    if (!qel::reportingAllocationFailure("CmdSyncProxy", false, [&] { return askValidUsers(users); })) return;
    starter.reset();

    KESTExec runner(std::move(users));
    for (std::string line; file.nextEntry(line);) restart(line, runner);
    if (file.failed()) QEL_LOG(Severity::Err, KEST_ACCESS_CONFIG_FILE, "command synchronization restart");
}

// Takes over the Starter, which may be null.
void* replayAndRemove(void* argument) {
    std::unique_ptr<Starter> starter(static_cast<Starter*>(argument));
    const std::string& path = *kestCmdSyncRemotePath();
    qel::reportingAllocationFailure("pCS", false, [&] {
        replay(path, std::move(starter));
        return true;
    });
    ::unlink(path.c_str());
    return nullptr;
}

int reportThreadFailure(int message, int error) {
    QEL_LOG(Severity::Err, message, error);
    return message;
}

// The argument is the thread's only if the result is 0.
int startDetached(void* (*routine)(void*), void* argument) {
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes)) {
        return reportThreadFailure(PTHREAD_ATTR_INIT_FAILED, error);
    }
    const std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> owner(&attributes,
                                                                          ::pthread_attr_destroy);
    ::pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    if (const int error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED)) {
        return reportThreadFailure(PTHREAD_ATTR_SETDETACHSTATE_FAILED, error);
    }
    pthread_t thread;
    if (const int error = ::pthread_create(&thread, &attributes, routine, argument)) {
        return reportThreadFailure(PTHREAD_CREATE_FAILED, error);
    }
    return 0;
}

}  // namespace

void* cmdRestartThreadFunc(void* /*unused*/) { return replayAndRemove(nullptr); }

int kestRestartCmdSync() {
    return qel::reportingAllocationFailure("starter", MEM_ALLOC_FAILED, [] {
        auto starter = std::make_unique<Starter>();
        const std::future<void> answered = starter->released.get_future();
        if (const int rc = startDetached(replayAndRemove, starter.get())) return rc;
        std::ignore = starter.release();
        answered.wait_for(ANSWER_LIMIT);
        return 0;
    });
}
