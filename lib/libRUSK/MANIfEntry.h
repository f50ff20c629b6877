#pragma once

#include <cstdint>

// One interface of an external-network community. It travels as raw bytes, so this layout is fixed. Only
// `status` and `logical` mean something here; the rest is the network daemon's and is carried unchanged.
struct MANIfEntry {
    std::int32_t value0;
    char text1[256];
    char text2[256];
    char text3[48];
    std::int32_t status;  // A qel::QELXNetStatus.
    bool logical;         // The community's floating interface.
    bool flag2;
};

static_assert(sizeof(MANIfEntry) == 572);
