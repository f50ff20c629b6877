#pragma once

#include <string>
#include <vector>

#include <libKEST/cmdsyncshare.h>
#include <libQOZ/DoorClient.h>
#include <platform/base/Paths.h>
#include <platform/base/QELCLIErrCode.h>

// Commands that are run again on the other controller should it become MAIN. Threads may share one object.
//
// A result is the service's status word, or getQELCLIErrCode of what went wrong on the way. `extCode`
// takes the message number when the service answers CLI_ERROR, and is left alone otherwise.
class CmdSyncProxy : public DoorClient {
public:
    // Throws a QELCLIErrCode when it cannot be bound. The daemon need not run yet.
    explicit CmdSyncProxy(const char* door = KEST_DOOR);

    // `descriptor` is -1 when the service refuses.
    QELCLIErrCode initCmdSync(const std::string& cmd, const std::string& param, int& descriptor, long uid,
                              long gid, int& extCode);
    QELCLIErrCode saveCmdSync(int descriptor, int interimId, int& extCode);
    QELCLIErrCode cancelCmdSync(int descriptor, int& extCode);

    // Ask getItems for `count`, then pass an array of just so many. Whatever the result, each `command`
    // and `param` is null or the caller's to release with delete[].
    QELCLIErrCode getItems(int& count, int& extCode);
    QELCLIErrCode showCmdSync(cmdsyncshare::Cmd_t* entries, int count, int& extCode);

    // Appends the names of the users who may run propagated commands.
    QELCLIErrCode getValidUIDs(std::vector<std::string>& users, int& extCode);
};
