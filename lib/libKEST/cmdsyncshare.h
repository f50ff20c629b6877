#pragma once

// The records of the command-synchronisation service. They free nothing: their holder releases the
// strings with delete[].

namespace cmdsyncshare {

inline constexpr int DESCRIPTOR_COUNT = 1024;

// An entry as the daemon keeps it.
struct CmdSync_t {
    char* command;
    char* param;
    int descriptor;
    int interimId;
    long uid;
    long gid;
};

// An entry as a client sees it.
struct Cmd_t {
    char* command;
    char* param;
    int descriptor;
    int interimId;
};

}  // namespace cmdsyncshare
