#pragma once

#include <string>
#include <string_view>

#include <libKEST/chkptshare.h>

// A checkpoint client or one of its sessions, and its line in chkpt.list: pid:cd:sd:key:priority:cmd:args
struct ChkptRecord {
    static constexpr int CLIENT_COUNT = 1024;
    static constexpr int NO_SESSION = -1;

    int cd = -1;
    int sd = NO_SESSION;  // In the record of the client itself.
    long pid = 0;
    int key = chkptshare::CLIENT_KEY;
    int priority = DEFAULT_PRIORITY;
    std::string cmd{};
    std::string args{};

    bool operator==(const ChkptRecord&) const = default;

    // Of its data file, without the directory.
    std::string fileName() const;

    // Without the line break.
    std::string line() const;

    // False for an invalid line; the fields read until then stay.
    bool parseStr(std::string_view text);

    // Whether its line gives this very record again, but for what follows a ':' in its strings, which a
    // reload loses.
    bool readsBack() const;
};

constexpr bool isClientDescriptor(long cd) { return cd >= 0 && cd < ChkptRecord::CLIENT_COUNT; }
constexpr bool isSessionNumber(long sd) { return sd >= 0 && sd < chkptshare::SESSION_COUNT; }
