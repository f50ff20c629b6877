#pragma once

// The numbers of the five services on KEST_DOOR and of their methods, for proxies and services alike.
// A reply holds the results, a status word (QELCLIErrCode.h) and, after CLI_ERROR, a message number.

namespace KestObject {
enum : unsigned { Failover = 1, Chkpt = 2, CmdSync = 3, FileProp = 4, HASram = 5 };
}

namespace FailoverMethod {
enum : unsigned {
    RecvEvent = 0,
    GetRole = 1,
    ActivateFailover = 2,
    DeactivateFailover = 3,
    GetFailoverState = 4,
    ForceFailover = 5,
    GetFODisablingFaultList = 6,
    GetXNetIfList = 7,
    InjectFault = 8,
    GetQELVersions = 9,
    GetFOStatus = 10,
};
}

namespace ChkptMethod {
enum : unsigned {
    Init = 0,
    GetList = 1,
    OpenDyn = 2,
    OpenStatic = 3,
    GetFileName = 4,
    GetItems = 5,
    GetDynamicSession = 6,
    Close = 7,
    Shutdown = 8,
    Written = 9,
};
}

namespace CmdSyncMethod {
enum : unsigned { Init = 0, Save = 1, Cancel = 2, Show = 3, GetItems = 4, GetValidUIDs = 5 };
}

namespace FilePropMethod {
enum : unsigned {
    Schedule = 0,
    Push = 1,
    Cancel = 2,
    Backup = 3,
    Display = 5,
    DisplayUserList = 6,
    DisplayQueue = 7,
};
}

namespace HASramMethod {
enum : unsigned { Read = 0, Write = 1, Open = 2, Close = 3 };
}
