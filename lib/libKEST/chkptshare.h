#pragma once

#include <sys/types.h>

#include <platform/base/Types.h>

// The records of the checkpoint service.

namespace chkptshare {

// Clients choose their keys freely; the record of a client itself has this one.
enum Key : int { CLIENT_KEY = 1 };

// A client chooses the number of a static session; the service hands out the dynamic ones.
inline constexpr int FIRST_DYNAMIC_SESSION = 128;
inline constexpr int SESSION_COUNT = 1024;

// The daemon makes each data file for its owner with this mode, and the client gives it the mode of its own
// files (0644 less its umask) when it first writes it: until then the session has no data. No file that a
// client made or wrote ever has the owner's execute bit, so that none of theirs, of any size, is taken for
// one never written.
inline constexpr mode_t UNWRITTEN_FILE_MODE = 0700;
inline constexpr mode_t DATA_FILE_MODE = 0644;

// A client, or one of its sessions. It frees nothing: its holder releases the strings with delete[].
struct Data {
    int cd;
    int sd;    // -1 in the record of the client itself.
    long pid;  // Of the client; not carried on the door.
    Priority priority;
    Key key;
    char* cmd;
    char* args;
};

}  // namespace chkptshare
