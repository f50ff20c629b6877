#pragma once

#include <libQOZ/DoorClient.h>
#include <libRUSK/RuskProtocol.h>

// One domain's network information, from the daemon on RUSK_DOOR. Threads may share one object.
// A result is 0, the daemon's own result or a door status (Status.h).
class RuskNetInfoProxy : public DoorClient {
public:
    // 0 to 17. Another number is logged, and every call then throws int 22.
    explicit RuskNetInfoProxy(unsigned domain);
    ~RuskNetInfoProxy() override;

    int getNetworkInfo(manc_s& info);
    int getSkipErrFlag(int& flag);
    int setNetInfoToIosram();

private:
    unsigned domainID;
};
