#pragma once

#include <cstddef>

#include <libQOZ/Severity.h>
#include <platform/base/Types.h>
#include <platform/os/Clock.h>

// The logger's record, and the words in which its settings are given.

namespace qel {

// Of a message's text and of a finished line, with the terminator. Longer ones are cut.
inline constexpr std::size_t LOG_TEXT_SIZE = 2048;

}  // namespace qel

struct MsgParts_t {
    hrtime_t hrtime;
    char file[128];
    char text[qel::LOG_TEXT_SIZE];  // The message; once it has been logged, the whole line.
    int severity;
    int line;
    int msgID;    // 0 for free text.
    int console;  // Not 0: the text is raw console data, and neither filtered nor decorated.
};

namespace qel::enumerations {

// Whether a line shows the source file and line.
enum MsgMode : int { Verbose = 0, Terse = 1, Revert = 2, NotSet = 3 };

// Which file a line belongs in. The values travel to the log daemon.
enum DomainMsgType : int { Messages = 0, Console = 1, Platform = 2 };

}  // namespace qel::enumerations

using qel::enumerations::DomainMsgType;
using qel::enumerations::MsgMode;

extern "C" {

// Indexed by the values that they name.
extern const char* const severityTags[10];
extern const char* const msgModeTags[4];
extern const char* const domainIDTags[qel::DOMAIN_COUNT + 1];

// Where lines go, in any case of letters. Every other output name is the path of a file.
extern const char* const STDERR_OUTPUT;
extern const char* const STDOUT_OUTPUT;
extern const char* const MSGDAEMON_OUTPUT;  // The log daemon; in the local service, the platform's files.
extern const char* const REVERT_OUTPUT;     // Given to the setter, takes its value back.
}
