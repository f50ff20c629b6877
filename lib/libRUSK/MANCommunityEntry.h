#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <libRUSK/MANIfEntry.h>

// One external-network community.
struct MANCommunityEntry {
    // Cuts a name that does not fit.
    void setName(std::string_view text) { name[text.copy(name, sizeof name - 1)] = '\0'; }

    char name[256] = {};
    std::int32_t groupStatus = 0;  // A qel::QELXNetStatus.
    std::vector<MANIfEntry> ifEntries;
};
