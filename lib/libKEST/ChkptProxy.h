#pragma once

#include <string>

#include <libKEST/chkptshare.h>
#include <libQOZ/DoorClient.h>
#include <platform/base/Paths.h>
#include <platform/base/QELCLIErrCode.h>

// Checkpoints: state of a program that follows it to the other controller, one data file for each session.
//
// A process registers once, with chkptInit, before its threads use sessions, each session from one thread
// at a time. Without a registration the session methods give CLI_NOT_READY. Otherwise a result is the
// service's status word, or getQELCLIErrCode of what went wrong on the way or with the file.
class ChkptProxy : public DoorClient {
public:
    // Throws a QELCLIErrCode when it cannot be bound. The daemon need not run yet.
    explicit ChkptProxy(const char* door = KEST_DOOR);

    // Registers this process, for all its proxies. NO turns checkpoints off for it instead.
    QELCLIErrCode chkptInit(const std::string& cmd, const std::string& args, qel::YesNo enable);
    QELCLIErrCode chkptShutdown();

    QELCLIErrCode chkptOpenDyn(int& sd, chkptshare::Key key, Priority priority);
    QELCLIErrCode chkptOpenStatic(int sd);
    QELCLIErrCode chkptClose(int sd);

    // Both work on the start of the file. A shorter file fills only the start of the buffer; a shorter
    // write leaves the rest of the file, and one that fails may leave a part of its bytes there.
    QELCLIErrCode chkptRead(int sd, void* buffer, unsigned size);
    QELCLIErrCode chkptWrite(int sd, const void* buffer, unsigned size);

    // Succeeds when the session's data file exists.
    QELCLIErrCode getStaticSession(int sd);
    QELCLIErrCode getDynamicSessionSize(int sd, int& size);

    // When `count` comes back above 0, `sessions` is a new array that the caller releases with delete[];
    // otherwise it is left alone.
    QELCLIErrCode getDynamicSession(int*& sessions, int& count, chkptshare::Key key, Priority priority);

    // 0, a door status, or an errno value: ENOENT, with `path` set, while the file has not been written.
    int getFileName(int sd, std::string& path);

    // The records of all clients: ask getItems for `count`, then pass an array of just so many. Whatever
    // the result, each `cmd` and `args` is null or the caller's to release with delete[].
    QELCLIErrCode getItems(int& count, int& extCode);
    QELCLIErrCode getList(chkptshare::Data* records, int count, int& extCode);

private:
    static bool registered() { return chkptEnabled == qel::YES && chkptFd >= 0; }

    static qel::YesNo chkptEnabled;
    static int chkptFd;  // The client descriptor that the service granted, or -1.
};
