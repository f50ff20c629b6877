/*
 * Offers the functions by which code logs, turning typed arguments, variadic calls and raw console
 * bytes into records for logManager. logMsg takes part of its input from the globals msgParts and
 * msgAction: its caller locks msgPartsMutex and fills them, and logMsg copies them and unlocks.
 * consoleMsg likewise unlocks consoleMutex, which its caller must hold. The remaining functions
 * pass plain values on to logManager.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>

#include "CatalogLookup.h"
#include "Format.h"
#include "LogKnobs.h"
#include "Words.h"

pthread_mutex_t msgPartsMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t consoleMutex = PTHREAD_MUTEX_INITIALIZER;
MsgParts_t msgParts;
int msgAction;

namespace {

// Gives the record its text. A message without a format becomes the report of that.
void compose(MsgParts_t& record, const char* format, std::span<const qel::LogArgument> arguments) {
    // Taken before msgID is overwritten, so the report can name the number that was not found: an
    // unknown 90210 is logged under UNDEFINED_MESSAGE_ID with 90210 as its argument.
    const std::array number{qel::toLogArgument(record.msgID)};
    if (format == nullptr) {
        record.msgID = UNDEFINED_MESSAGE_ID;
        record.severity = Severity::Err;
        format = qel::catalogFormat(UNDEFINED_MESSAGE_ID);
        arguments = number;
    }
    qel::copyText(qel::formatText(format, arguments), record.text);
}

void echo(const MsgParts_t& record) {
    if (record.severity < logManager.getLogLevel() || record.severity > Severity::Emerg) return;
    // Warning itself already goes to stderr.
    std::FILE* stream = record.severity < Severity::Warning ? stdout : stderr;
    std::fprintf(stream, "[%d] %s\n", record.msgID, record.text);
    std::fflush(stream);
}

void logConsolePiece(std::string_view piece) {
    MsgParts_t record{};
    // This mark lets the piece past the level filter and keeps buildMessage from adding a heading
    // or cutting at a line break.
    record.console = 1;
    qel::copyText(piece, record.text);
    logManager.logMessage(&record);
}

}  // namespace

void qel::logMessage(LogPlace place, Severity_t severity, int number, const char* format,
                     std::span<const LogArgument> arguments) noexcept {
    // Only number 0 uses the caller's own format; otherwise the catalog's replaces it, even if
    // that is null.
    if (number != 0) format = catalogFormat(number);
    // A message without a format must not be dropped here by its given severity, because compose
    // turns it into an Err.
    if (format != nullptr && logManager.wouldIgnore(severity)) return;

    withoutDisturbing([&] {
        MsgParts_t record{gethrtime(), "", "", severity, place.line, number, 0};
        copyText(place.file, record.file);
        compose(record, format, arguments);
        logManager.logMessage(&record);
    });
}

void logMsg(int number, ...) {
    MsgParts_t record{msgParts.hrtime, "", "", msgParts.severity, msgParts.line, number, 0};
    // The last byte is left out and stays zero, so the copy is terminated even if the source is
    // not.
    std::memcpy(record.file, msgParts.file, sizeof record.file - 1);
    const int action = msgAction;
    // Freed before formatting and logging, so a handler that calls logMsg in turn can lock it. The
    // actions that log nothing return only after this, or the mutex would stay locked.
    pthread_mutex_unlock(&msgPartsMutex);
    if (action != MSG_LOG_ONLY && action != MSG_LOG_AND_ECHO) return;

    std::va_list list;
    va_start(list, number);
    // With number 0 the format is itself the first variadic argument and must be taken off the
    // list before readArguments reads the rest.
    const char* format = number == 0 ? va_arg(list, const char*) : qel::catalogFormat(number);
    qel::withoutDisturbing([&] {
        // A null format is read as an empty one, which takes no arguments; compose still sees the
        // null and reports it.
        compose(record, format, qel::readArguments(format != nullptr ? format : "", list));
        if (action == MSG_LOG_AND_ECHO) echo(record);
        logManager.logMessage(&record);
    });
    va_end(list);
}

void consoleMsg(const char* data, unsigned length) {
    // A record holds a C string, so a NUL byte travels as an empty record.
    std::string_view rest(data, data != nullptr ? length : 0);
    while (!rest.empty()) {
        // One byte less than the record's text holds, leaving room for the terminator.
        std::string_view piece = rest.substr(0, qel::LOG_TEXT_SIZE - 1);
        piece = piece.substr(0, piece.find('\0'));
        logConsolePiece(piece);
        // A NUL at the front gives an empty piece, and skipping one byte keeps the loop moving:
        // "ab\0cd" becomes the records "ab", "" and "cd".
        rest.remove_prefix(piece.empty() ? 1 : piece.size());
    }
    pthread_mutex_unlock(&consoleMutex);
}

void logMsgFromParts(MsgParts_t* parts) { logManager.logMessage(parts); }
int getCapturedMsg(MsgParts_t* out) { return logManager.getCapturedMsg(out); }
void setMsgCapture(int capture) { logManager.setMsgCapture(capture != 0); }

void setProgramTag(const char* tag) { logManager.setProgramTag(tag); }
// The cast lets unknown numbers through; LogManager ignores those that are no domain and not the
// platform.
void setDomainID(int domain) { logManager.setDomainID(static_cast<qel::DomainID_t>(domain)); }
void setDomainMsgType(int type) { logManager.setDomainMsgType(static_cast<DomainMsgType>(type)); }
LogHandler setHandler(LogHandler handler) { return logManager.setLogHandler(handler); }
void setFile(const char* output) { logManager.setLogFile(output); }
void setMode(int mode) { logManager.setLogMode(static_cast<MsgMode>(mode)); }
void setLevel(int level) { logManager.setLogLevel(static_cast<Severity_t>(level)); }
void readDotLogger() { logManager.readDotLogger(); }

void setPlatformType() {
    logManager.setDomainID(qel::PLATFORM);
    logManager.setDomainMsgType(DomainMsgType::Messages);
}

void toggleLoggerLevel() {
    // The level in force before the switch to Debug is not remembered here; switching back relies
    // on Revert.
    logManager.setLogLevel(logManager.getLogLevel() == Severity::Debug ? Severity::Revert : Severity::Debug);
}
