#pragma once

#include <libRUSK/MANCommunityEntry.h>

// For the proxies whose replies hold communities. Both read the calling thread's door reply.

namespace qel {

// Logs a non-zero result as the failure of `call`, and passes it on.
int reportProxyCall(const char* call, int result);

// Reads what follows a community's name: 0, or the logged result of the read that failed, where that of
// the number of interfaces is called `countRead`. Records are padded with zeros or cut to a MANIfEntry.
int readCommunityState(MANCommunityEntry& community, const char* countRead);

}  // namespace qel
