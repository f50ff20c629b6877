/*
 * Builds the daemon's configuration in a fixed order: the two files, then this controller's number
 * from tork, then both addresses from rusk, which are chosen by that number. Later re-reads and
 * the getters of settings share FileLock; the number and the addresses are set only in the
 * constructor and are read without it.
 */
#include "base/KESTConfig.h"

#include <fcntl.h>

#include <libQOZ/Log.h>
#include <libRUSK/RuskFailoverProxy.h>
#include <platform/InstalledPlaces.h>
#include <platform/base/Files.h>
#include <platform/proxies/SCCSRProxy.h>

#include "base/EndProcess.h"
#include "base/FOFileMgr.h"
#include "base/Retry.h"

const char* fmCfgFileName = KEST_ETC "/QEL1.1/config/kest.cf";

Mutex FileLock::cfgFileMutex;

namespace {

void reportFileError(const std::string& what) { QEL_LOG(Severity::Err, KEST_CFG_FILE_ERROR, what); }

qel::UniqueFd openOrReport(const std::string& path) {
    qel::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) reportFileError("failed to open " + path);
    return file;
}

// The message number is also the exit status; the result itself appears only in the log.
void endUnlessAnswered(int result, int message) {
    if (result == 0) return;
    QEL_LOG(Severity::Err, message, result);
    endProcess(message);
}

unsigned char askSCNumber() {
    SCCSRProxy csr(TorkObject::LocalController, TORK_DOOR);
    unsigned char number = 0;
    endUnlessAnswered(retryWhileUnavailable("polling for tork...", [&] { return csr.getSCNum(number); }),
                      ERROR_GETTING_SC_NUMBER);
    return number;
}

std::string askI2Address(RuskFailoverProxy& rusk, bool ofSC1, int failure) {
    std::string address;
    const auto ask = [&] {
        return ofSC1 ? rusk.getSC1HostIPAddress(address) : rusk.getSC0HostIPAddress(address);
    };
    endUnlessAnswered(retryWhileUnavailable("polling for rusk...", ask), failure);
    return address;
}

}  // namespace

KESTConfig::KESTConfig() {
    if (const int result = readTheFile()) endProcess(result);

    localSCNum = askSCNumber();
    QEL_LOG(Severity::Debug, "localSCNum: %d", localSCNum);

    RuskFailoverProxy rusk;
    // Controller 1 takes SC1's address as its own and SC0's as the remote one; with any other
    // number it is the reverse.
    localSCI2NetIPAddr = askI2Address(rusk, localSCNum == 1, ERROR_GETTING_LOCAL_SC_I2_NET_IP_ADDR);
    QEL_LOG(Severity::Debug, "localSCI2NetIPAddr: %s", localSCI2NetIPAddr);
    remoteSCI2NetIPAddr = askI2Address(rusk, localSCNum != 1, ERROR_GETTING_REMOTE_SC_I2_NET_IP_ADDR);
    QEL_LOG(Severity::Debug, "remoteSCI2NetIPAddr: %s", remoteSCI2NetIPAddr);
}

// The lock is not recursive, so nothing called from here may use a getter of settings.
int KESTConfig::readTheFile() {
    const FileLock lock;
    const bool read = readSettings() && readUserList();
    // Done after a failure too, since getFailoverValidUIDs() promises at least one entry.
    if (settings.validUsers.empty()) settings.validUsers.emplace_back();
    return read ? 0 : -1;
}

bool KESTConfig::readSettings() {
    const qel::UniqueFd file = openOrReport(fmCfgFileName);
    if (!file) return false;

    std::string text;
    if (qel::readAll(file.get(), text) != 0) {
        reportFileError("error reading line");
        return false;
    }
    if (!settings.readValues(text)) return false;

    // Keywords count as given once any earlier read had them, so one that is dropped from the file
    // later keeps its old value and is not reported.
    const auto missing = settings.missingKeywords();
    for (const std::string_view keyword : missing) reportFileError("missing keyword " + std::string(keyword));
    return missing.empty();
}

// Without the list nobody but the platform's own users may run commands, which is no reason to stop.
bool KESTConfig::readUserList() {
    const qel::UniqueFd file = openOrReport(FOFileMgr().getKESTUIDsFile());
    std::string text;
    const bool unreadable = file && qel::readAll(file.get(), text) != 0;
    if (unreadable) reportFileError("error reading FAILOVER_VALID_UIDS value.");
    // A file that could not be opened leaves the text empty, which clears the list but still
    // returns true.
    settings.readUsers(text);
    return !unreadable;
}

const timeval* KESTConfig::getFailoverRPCTimeout() const {
    // Being per thread, the value outlives the return, and no other thread's call can change it.
    thread_local timeval timeout;
    // 2500 ms becomes 2 s and 500000 µs, which keeps tv_usec below a million.
    const auto [seconds, milliseconds] = std::ldiv(get(&Settings::rpcTimeoutMilliseconds), 1000);
    timeout = {.tv_sec = seconds, .tv_usec = milliseconds * 1000};
    return &timeout;
}
