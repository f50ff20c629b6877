#pragma once

#include <memory>

#include <libQOZ/MsgParts.h>

using LogHandler = void (*)(MsgParts_t*);

// Turns records into lines and delivers them. Any thread may call anything, also before main() and while
// a thread or the process ends.
//
// The logger has no thread of its own. A message logged from inside it, and a line that could not be
// delivered, wait in two short queues for a later log call of any thread.
class LogManager {
public:
    static constexpr const char* QELLOGGER_LEVEL_ENV = "QELLOGGER_LEVEL";  // Read once.
    static constexpr const char* QELLOGGER_MODE_ENV = "QELLOGGER_MODE";
    static constexpr const char* QELLOGGER_FILE_ENV = "QELLOGGER_FILE";

    LogManager();
    ~LogManager();

    // For the process. A setter goes before the environment, and that before the controller's settings.
    // All setters ignore a null pointer and a value out of range.
    void setProgramTag(const char* tag);
    void setLogLevel(Severity_t level);
    void setLogMode(MsgMode mode);
    void setLogFile(const char* output);
    void readDotLogger();

    Severity_t getLogLevel();
    MsgMode getLogMode();
    char* getLogFile();  // A copy for the caller to delete[].

    // The handler sees each record that passes the level, before its line is built. Gives the one before.
    LogHandler setLogHandler(LogHandler handler);

    // For the calling thread.
    void setDomainID(qel::DomainID_t domain);
    void setDomainMsgType(DomainMsgType type);
    void setMsgCapture(bool capture);

    // Takes the first of the most severe messages captured since the last call. 0 or Status::NoData.
    int getCapturedMsg(MsgParts_t* out);

    // Leaves the finished line in the record's text.
    void logMessage(MsgParts_t* msg) noexcept;

    // Keeps the message for a later log call.
    void queueMessage(MsgParts_t* msg) noexcept;

    // `out` holds qel::LOG_TEXT_SIZE bytes and may be the record's own text. Always 0.
    int buildMessage(MsgParts_t* msg, char* out, const qel::DomainID_t& domain, const DomainMsgType& type);

    // Whether logging a message of this severity would do nothing at all, so that it need not be made.
    bool wouldIgnore(int severity) const;

private:
    struct State;

    void filterAndDeliver(MsgParts_t& msg);
    bool drainQueues(Severity_t level);

    std::unique_ptr<State> state;
};

// Made when the library is loaded and never destroyed.
extern LogManager& logManager;
