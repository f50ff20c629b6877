#pragma once

#include <optional>
#include <string>

#include <libQOZ/MsgParts.h>

// Of the time stamp before each line that is written.
extern "C" const char* const TIME_FORMAT;

struct MessageData_t {
    char text[qel::LOG_TEXT_SIZE] = "";
    qel::DomainID_t domain = qel::PLATFORM;
    DomainMsgType type = DomainMsgType::Messages;
};

// A finished log line and where it goes. An object that was given a line is for one thread at a time.
// One that was not stands for the calling thread's own line, set by the setLocal operations and bound for
// the platform's files, so the log daemon can serve all its threads with a single one.
class LogMessage {
public:
    LogMessage() = default;
    LogMessage(const char* text, qel::DomainID_t domain, DomainMsgType type, const char* output);
    virtual ~LogMessage() = default;

    // Hands the line to the log daemon or writes it, as its output and the LogService say.
    int writeToLog();

    virtual int proxyWriteToLog(qel::DomainID_t domain, DomainMsgType type, char* text);

    // 0, or why a named output file could not be opened. A line that meets another process's record
    // lock, or a platform file that cannot be opened, is dropped.
    int localWriteToLog(qel::DomainID_t domain, DomainMsgType type, const char* text);

    char* getStringVal();  // Null if there is no line.
    qel::DomainID_t getDmnID();
    DomainMsgType getDmnMsgType();

    // 0 or Status::BadArgument.
    int setLocalStringVal(const char* text);
    int setLocalDmnID(qel::DomainID_t domain);
    int setLocalDmnMsgType(DomainMsgType type);

    // Takes one of the platform's files for the calling thread and gives its descriptor, or -1. Either
    // way the thread must give the file back through archiveMessagesFile, and must not log in between.
    int getMessageFileDesc(qel::DomainID_t domain, DomainMsgType type);

    // Rotates the file if it has grown to its limit, and gives it back.
    void archiveMessagesFile(int fd, qel::DomainID_t domain, DomainMsgType type);

    // Empties a domain's two files and removes their archives. 0, or -1 for what is no domain; throws the
    // number of the message that it logged if a file cannot be opened, locked or removed.
    int setDefaultLog(qel::DomainID_t domain);

private:
    MessageData_t* data();

    std::optional<MessageData_t> own;
    std::optional<std::string> outputName;
};
