#pragma once

#include <string>

#include <libKEST/filepropshare.h>
#include <libQOZ/DoorClient.h>
#include <platform/base/Paths.h>
#include <platform/base/QELCLIErrCode.h>

// Propagation of files to the spare, and the controller's backup. Threads may share one object.
//
// A result is the service's status word, or getQELCLIErrCode of what went wrong on the way. `extCode`
// takes the message number when the service answers CLI_ERROR, and is left alone otherwise.
class FilePropProxy : public DoorClient {
public:
    // Throws a QELCLIErrCode when it cannot be bound. The daemon need not run yet.
    explicit FilePropProxy(const char* door = KEST_DOOR);

    QELCLIErrCode schedule(const std::string& path, int interval, int& extCode);
    QELCLIErrCode push(const std::string& path, int& extCode);
    QELCLIErrCode cancel(const std::string& path, int& extCode);
    QELCLIErrCode backup(int& extCode);

    QELCLIErrCode display(filepropshare::FilePropState& state, std::string& current, int& queued,
                          int& extCode);

    // When `count` comes back above 0, `list` is a new array: the caller releases each `file`, and then
    // the array, with delete[]. Otherwise `list` is left alone. The queue's records hold only `file`.
    QELCLIErrCode displayUserList(filepropshare::List*& list, int& count, int& extCode);
    QELCLIErrCode displayQueue(filepropshare::List*& list, int& count, int& extCode);
};
