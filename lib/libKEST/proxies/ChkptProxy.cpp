#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <libKEST/ChkptProxy.h>
#include <libKEST/Services.h>
#include <libQOZ/Log.h>
#include <platform/base/CString.h>
#include <platform/base/Files.h>
#include <platform/os/UniqueFd.h>

#include "ServiceCall.h"

using qel::ServiceCall;

namespace {

using chkptshare::DATA_FILE_MODE;
constexpr int NO_DESCRIPTOR = -1;

// The daemon makes the data file for its owner when it gives the name, in a directory where nobody else
// makes names. Without following a link or blocking all the same, so that nothing another controller or an
// earlier version left there can lead the client elsewhere or hold it up.
constexpr int OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Once more after the daemon has been asked for the name again, which makes the file anew if it has gone
// since it was last asked.
constexpr int ATTEMPTS = 2;

// Whether an open file is a regular file of this process's own, under that name alone.
bool isOwnFile(int fd, struct stat& file) {
    return ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
           file.st_nlink == 1;
}

// A file that the daemon made for a session that has not been written yet.
bool isUnwritten(const struct stat& file) {
    return S_ISREG(file.st_mode) && (file.st_mode & ALLPERMS) == chkptshare::UNWRITTEN_FILE_MODE &&
           file.st_size == 0;
}

// The mode that this process gives the files it makes. Asking umask(2) would change it for a moment for
// every thread of the program.
mode_t fileCreationMask() {
    constexpr mode_t USUAL = 022;
    std::string status;
    const qel::UniqueFd file(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!file || qel::readAll(file.get(), status) != 0) return USUAL;
    constexpr std::string_view FIELD = "\nUmask:";
    const std::size_t at = status.find(FIELD);
    return at == std::string::npos
               ? USUAL
               : static_cast<mode_t>(std::strtoul(status.c_str() + at + FIELD.size(), nullptr, 8));
}

// Gives a file that the daemon made the mode of one that this process made itself, and a new time, so that
// it goes to the spare again even when nothing is written to it: the spare may hold it as never written.
bool markWritten(int fd) {
    return ::fchmod(fd, DATA_FILE_MODE & ~fileCreationMask() & ALLPERMS) == 0 && ::futimens(fd, nullptr) == 0;
}

// The data file of a session, opened with `flags` if it is the client's own; or why not. Writing to it
// makes it a written one.
int openOwnFile(ChkptProxy& proxy, int sd, int flags, qel::UniqueFd& file) {
    const bool writing = (flags & O_CREAT) != 0;
    int error = 0;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string path;
        const int named = proxy.getFileName(sd, path);
        if (named != 0 && !(named == ENOENT && writing)) return named;
        file = qel::UniqueFd(::open(path.c_str(), flags | OPEN_FLAGS, DATA_FILE_MODE));
        struct stat opened {};
        if (file && isOwnFile(file.get(), opened)) {
            if (!writing || !isUnwritten(opened) || markWritten(file.get())) return 0;
        }
        error = file ? EACCES : errno;
        file.reset();
    }
    return error;
}

int readStart(int fd, char* buffer, unsigned size) {
    for (unsigned done = 0; done < size;) {
        const ssize_t count = TEMP_FAILURE_RETRY(::pread(fd, buffer + done, size - done, done));
        if (count <= 0) return count == 0 ? 0 : errno;
        done += count;
    }
    return 0;
}

int writeStart(int fd, std::string_view bytes) {
    // The daemon may be copying the last checkpoint to the spare.
    qel::lockUntilClosed(fd, qel::FileAccess::Writing);
    return qel::writeAll(fd, bytes);
}

}  // namespace

qel::YesNo ChkptProxy::chkptEnabled = qel::YES;
int ChkptProxy::chkptFd = NO_DESCRIPTOR;

ChkptProxy::ChkptProxy(const char* door) { qel::bindServiceOrThrow(*this, door, KestObject::Chkpt); }

QELCLIErrCode ChkptProxy::chkptInit(const std::string& cmd, const std::string& args, qel::YesNo enable) {
    chkptEnabled = enable;
    if (enable == qel::NO) return CLI_SUCCESS;
    if (cmd.empty()) return getQELCLIErrCode(Status::BadArgument);

    int cd = NO_DESCRIPTOR;
    ServiceCall call(*this, ChkptMethod::Init, cmd, args);
    if (!call.read(cd).ok()) return call.status();
    const QELCLIErrCode status = cd < 0 ? getQELCLIErrCode(EAGAIN) : call.status();
    chkptFd = status == CLI_SUCCESS ? cd : NO_DESCRIPTOR;
    return status;
}

QELCLIErrCode ChkptProxy::chkptShutdown() {
    if (!registered()) return CLI_NOT_READY;
    return ServiceCall(*this, ChkptMethod::Shutdown, chkptFd).status();
}

QELCLIErrCode ChkptProxy::chkptOpenDyn(int& sd, chkptshare::Key key, Priority priority) {
    if (!registered()) return CLI_NOT_READY;
    ServiceCall call(*this, ChkptMethod::OpenDyn, chkptFd, key, priority);
    if (call.read(sd).ok() && sd < chkptshare::FIRST_DYNAMIC_SESSION) {
        sd = NO_DESCRIPTOR;
        return CLI_NOT_READY;
    }
    return call.status();
}

QELCLIErrCode ChkptProxy::chkptOpenStatic(int sd) {
    if (!registered() || sd < 0 || sd >= chkptshare::FIRST_DYNAMIC_SESSION) return CLI_NOT_READY;
    return ServiceCall(*this, ChkptMethod::OpenStatic, chkptFd, sd).status();
}

QELCLIErrCode ChkptProxy::chkptClose(int sd) {
    if (!registered()) return CLI_NOT_READY;
    return ServiceCall(*this, ChkptMethod::Close, chkptFd, sd).status();
}

int ChkptProxy::getFileName(int sd, std::string& path) {
    if (const int rc = ServiceCall(*this, ChkptMethod::GetFileName, chkptFd, sd).read(path).error())
        return rc;
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) return errno;
    return isUnwritten(file) ? ENOENT : 0;
}

QELCLIErrCode ChkptProxy::chkptRead(int sd, void* buffer, unsigned size) {
    if (!registered()) return CLI_NOT_READY;
    qel::UniqueFd file;
    if (const int rc = openOwnFile(*this, sd, O_RDONLY, file)) return getQELCLIErrCode(rc);
    return getQELCLIErrCode(readStart(file.get(), static_cast<char*>(buffer), size));
}

QELCLIErrCode ChkptProxy::chkptWrite(int sd, const void* buffer, unsigned size) {
    if (!registered()) return CLI_NOT_READY;
    qel::UniqueFd file;
    if (const int rc = openOwnFile(*this, sd, O_RDWR | O_CREAT, file)) return getQELCLIErrCode(rc);
    if (const int rc = writeStart(file.get(), {static_cast<const char*>(buffer), size}))
        return getQELCLIErrCode(rc);
    file.reset();
    return ServiceCall(*this, ChkptMethod::Written, chkptFd, sd).status();
}

QELCLIErrCode ChkptProxy::getStaticSession(int sd) {
    if (!registered()) return CLI_NOT_READY;
    std::string path;
    return getQELCLIErrCode(getFileName(sd, path));
}

QELCLIErrCode ChkptProxy::getDynamicSessionSize(int sd, int& size) {
    if (!registered()) return CLI_NOT_READY;
    qel::UniqueFd data;
    if (const int rc = openOwnFile(*this, sd, O_RDONLY, data)) return getQELCLIErrCode(rc);
    struct stat file {};
    if (::fstat(data.get(), &file) != 0) return getQELCLIErrCode(errno);
    if (!std::in_range<int>(file.st_size)) return getQELCLIErrCode(EOVERFLOW);
    size = static_cast<int>(file.st_size);
    return CLI_SUCCESS;
}

QELCLIErrCode ChkptProxy::getDynamicSession(int*& sessions, int& count, chkptshare::Key key,
                                            Priority priority) {
    if (!registered()) return CLI_NOT_READY;
    ServiceCall call(*this, ChkptMethod::GetDynamicSession, chkptFd, key, priority);
    if (!call.read(count).ok()) return call.status();
    if (count <= 0) return count == 0 ? CLI_SUCCESS : getQELCLIErrCode(Status::NoData);

    // Without memory for them the caller gets neither the numbers nor an exception.
    return qel::reportingAllocationFailure("sessions", getQELCLIErrCode(MEM_ALLOC_FAILED), [&] {
        std::vector<int> numbers;
        call.readRecords(std::exchange(count, 0), numbers, [&](int& sd) { call.read(sd); });
        if (call.ok()) {
            sessions = new int[numbers.size()];
            std::ranges::copy(numbers, sessions);
            count = static_cast<int>(numbers.size());
        }
        return call.status();
    });
}

QELCLIErrCode ChkptProxy::getItems(int& count, int& extCode) {
    return ServiceCall(*this, ChkptMethod::GetItems).read(count).status(extCode);
}

QELCLIErrCode ChkptProxy::getList(chkptshare::Data* records, int count, int& extCode) {
    struct Received {
        std::string cmd;
        std::string args;
        int cd;
        int sd;
        chkptshare::Key key;
        Priority priority;
    };
    std::for_each_n(records, std::max(count, 0), [](auto& record) { record.cmd = record.args = nullptr; });

    std::vector<Received> received;
    ServiceCall call(*this, ChkptMethod::GetList);
    call.readRecords(count, received, [&](Received& one) {
        call.read(one.cmd, one.args, one.cd, one.sd, one.key, one.priority);
    });
    if (!call.ok()) return call.status();

    for (const Received& one : received) {
        chkptshare::Data& record = *records++;
        record.cd = one.cd;
        record.sd = one.sd;
        record.key = one.key;
        record.priority = one.priority;
        record.cmd = qel::newCString(one.cmd);
        record.args = qel::newCString(one.args);
    }
    return call.status(extCode);
}
