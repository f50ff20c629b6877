#pragma once

#include <string>
#include <vector>

#include <libQOZ/DoorClient.h>
#include <libRUSK/MANCommunityEntry.h>
#include <libRUSK/RuskProtocol.h>
#include <platform/base/Types.h>

// What failover asks of the management-network daemon on RUSK_DOOR. Threads may share one object.
// A result is 0, the daemon's own result or a door status (Status.h); failures are logged.
class RuskFailoverProxy : public DoorClient {
public:
    RuskFailoverProxy();
    ~RuskFailoverProxy() override;

    int setRole(qel::RoleType role);

    // A controller's I2 address. NULLSTR, with `address` unchanged, when the daemon sent none.
    int getSC0HostIPAddress(std::string& address);
    int getSC1HostIPAddress(std::string& address);

    int configFloatingIFs();
    int removeFloatingIFs();

    // Appends the communities; after a failure, those that were read whole. NO_EXTNET when no external
    // network is defined, -1 when there is no community.
    int getMANCommunityList(std::vector<MANCommunityEntry>& communities);
};
