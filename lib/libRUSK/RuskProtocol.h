#pragma once

// What the management-network daemon and its proxies agree on.

inline constexpr int NO_EXTNET = -2;  // No external network is defined.
inline constexpr int NULLSTR = -2;    // The reply carried no string.
inline constexpr int MAX_FLOATER_IF = 6;
inline constexpr int VERSION_LEN = 10;
inline constexpr int NUMBERS_OF_RETRY = 1;
inline constexpr int MUTIPLIER = 1;

// A domain's network information; its content is the network daemon's.
struct manc_s {
    unsigned char bytes[96];
};

namespace RuskObject {
enum : unsigned {
    Failover = 1,
    FirstDomain = 3,  // Domain A; the others follow.
};
}

namespace RuskMethod {
enum : unsigned {
    GetNetworkInfo = 4,
    SetRole = 5,
    GetSC0HostIPAddress = 6,
    GetSC1HostIPAddress = 7,
    GetSkipErrFlag = 9,
    ConfigFloatingIFs = 10,
    RemoveFloatingIFs = 11,
    SetNetInfoToIosram = 12,
    GetMANCommunityList = 13,
};
}
