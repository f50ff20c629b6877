/*
 * Writes one line, stamped with the time, to standard output, standard error, a named file or one
 * of the log files kept by LogFile. An object either carries its own message or falls back on a
 * line kept per thread, which the setLocal methods fill. writeToLog chooses between the proxy and
 * local writing; localWriteToLog then chooses the target by output name. Each write happens under
 * a record lock, and only LogFile's files are rotated afterwards.
 */
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include <libQOZ/Log.h>
#include <libQOZ/LogMessage.h>
#include <libQOZ/LogService.h>
#include <platform/base/Files.h>
#include <platform/base/Status.h>

#include "LogFile.h"
#include "Words.h"

const char* const TIME_FORMAT = "%b %e %T %Y ";

namespace {

// It has no destructor, and so is still there for whoever logs while the thread ends.
constinit thread_local std::optional<MessageData_t> threadLine;

// Only the setters create the line. data() looks without creating, so a thread that has set
// nothing has no text to write.
MessageData_t& madeThreadLine() { return threadLine ? *threadLine : threadLine.emplace(); }

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64];
    if (::localtime_r(&now, &local) == nullptr) return "";
    // strftime returns 0 when the stamp does not fit, which makes an empty string here and leaves
    // the unset buffer unread.
    return {text, std::strftime(text, sizeof text, TIME_FORMAT, &local)};
}

// A message gets a newline, console text does not, as it brings its own. An empty console text
// stands for one NUL byte, which is how consoleMsg sends it, and goes out without a stamp.
std::string bytesOf(DomainMsgType type, const char* text) {
    if (type != DomainMsgType::Console) return timeStamp() + text + '\n';
    return *text == '\0' ? std::string(1, '\0') : timeStamp() + text;
}

void writeLocked(int fd, std::string_view bytes) {
    // Closing the duplicate also frees the bytes just written, which the unlocking no longer reaches.
    const qel::UniqueFd duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    // Also stops a descriptor of -1, which take returns on failure: it cannot be duplicated, so
    // nothing is written.
    if (!duplicate || !qel::lockOnward(fd, F_WRLCK, SEEK_END)) return;
    qel::writeAll(duplicate.get(), bytes);
    // The duplicate shares the file offset, so the current position is now just behind the new
    // bytes, and this frees the range from there on.
    qel::lockOnward(fd, F_UNLCK, SEEK_CUR);
}

int writeToNamedOutput(const std::string& output, std::string_view bytes) {
    if (qel::sameWord(output, STDERR_OUTPUT)) {
        writeLocked(STDERR_FILENO, bytes);
    } else if (qel::sameWord(output, STDOUT_OUTPUT)) {
        writeLocked(STDOUT_FILENO, bytes);
    } else {
        // Opened anew for each line, so a file that was moved away is created again by the next
        // one.
        const qel::UniqueFd file = qel::openForAppending(output.c_str());
        if (!file) return errno;
        writeLocked(file.get(), bytes);
    }
    return 0;
}

}  // namespace

LogMessage::LogMessage(const char* text, qel::DomainID_t domain, DomainMsgType type, const char* output)
    : own({.domain = domain, .type = type}) {
    if (text != nullptr) qel::copyText(text, own->text);
    if (output != nullptr) outputName = output;
}

int LogMessage::writeToLog() {
    if (LogService::getServiceType() == LogService::PROXY_SERVICE) {
        // In a proxy process only an object with its own message writes; the thread's line is
        // ignored.
        if (!own) return 0;
        if (outputName && qel::sameWord(*outputName, MSGDAEMON_OUTPUT)) {
            return proxyWriteToLog(getDmnID(), getDmnMsgType(), getStringVal());
        }
    }
    return localWriteToLog(getDmnID(), getDmnMsgType(), getStringVal());
}

int LogMessage::proxyWriteToLog(qel::DomainID_t, DomainMsgType, char*) { return Status::NotSupported; }

int LogMessage::localWriteToLog(qel::DomainID_t domain, DomainMsgType type, const char* text) {
    // An object with its own message but no output name writes nothing; one that uses the thread's
    // line goes on to the log files.
    if (text == nullptr || (own && !outputName)) return 0;

    const std::string bytes = bytesOf(type, text);
    if (outputName && !qel::sameWord(*outputName, MSGDAEMON_OUTPUT)) {
        return writeToNamedOutput(*outputName, bytes);
    }
    // The descriptor is passed on even if it is -1, since archiveMessagesFile must free the mutex
    // that this call has locked.
    const int fd = getMessageFileDesc(domain, type);
    writeLocked(fd, bytes);
    archiveMessagesFile(fd, domain, type);
    return 0;
}

MessageData_t* LogMessage::data() {
    if (own) return &*own;
    return threadLine ? &*threadLine : nullptr;
}

char* LogMessage::getStringVal() { return data() != nullptr ? data()->text : nullptr; }

qel::DomainID_t LogMessage::getDmnID() { return data() != nullptr ? data()->domain : qel::PLATFORM; }

DomainMsgType LogMessage::getDmnMsgType() {
    return data() != nullptr ? data()->type : DomainMsgType::Messages;
}

int LogMessage::setLocalStringVal(const char* text) {
    if (text == nullptr) {
        QEL_LOG(Severity::Err, INVALID_ARG_RECEIVED, "LogMessage::setLocalStringVal", "string");
        return Status::BadArgument;
    }
    qel::copyText(text, madeThreadLine().text);
    return 0;
}

int LogMessage::setLocalDmnID(qel::DomainID_t domain) {
    // Checked before madeThreadLine, so a bad domain neither changes the line nor creates one.
    if (!qel::isDomainOrPlatform(domain)) return Status::BadArgument;
    madeThreadLine().domain = domain;
    return 0;
}

int LogMessage::setLocalDmnMsgType(DomainMsgType type) {
    if (!qel::isDomainStream(type)) return Status::BadArgument;
    madeThreadLine().type = type;
    return 0;
}

int LogMessage::getMessageFileDesc(qel::DomainID_t domain, DomainMsgType type) {
    return qel::LogFile(domain, type).take();
}

// Must get the domain and type that getMessageFileDesc got: they select the slot whose mutex is
// unlocked here.
void LogMessage::archiveMessagesFile(int fd, qel::DomainID_t domain, DomainMsgType type) {
    qel::LogFile(domain, type).rotateAndGiveBack(fd);
}

int LogMessage::setDefaultLog(qel::DomainID_t domain) {
    if (!qel::isDomain(domain)) return -1;
    // A number thrown here passes to the caller and leaves the console file uncleared.
    qel::LogFile(domain, DomainMsgType::Messages).clear();
    qel::LogFile(domain, DomainMsgType::Console).clear();
    return 0;
}
