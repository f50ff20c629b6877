#include <libQOZ/MsgParts.h>

const char* const severityTags[] = {"DEBUG", "INFO",  "NOTICE", "WARNING", "ERR",
                                    "CRIT",  "ALERT", "EMERG",  "REVERT",  "NULL"};
const char* const msgModeTags[] = {"VERBOSE", "TERSE", "REVERT", "NULL"};
const char* const domainIDTags[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",      "J",
                                    "K", "L", "M", "N", "O", "P", "Q", "R", "UNKNOWN"};

const char* const STDERR_OUTPUT = "STDERR";
const char* const STDOUT_OUTPUT = "STDOUT";
const char* const MSGDAEMON_OUTPUT = "MSGDAEMON";
const char* const REVERT_OUTPUT = "REVERT_OUTPUT";
