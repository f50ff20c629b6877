#pragma once

#include <platform/os/UniqueFd.h>

#include "Address.h"

namespace qel::door {

// A listening socket with a name in the file system.
struct Listener {
    UniqueFd socket;
    Address address;
};

// Listens beside the existing file `path`, and then replaces that file by one that leads there. Whoever
// may read the file may connect. 0 or errno; a failure leaves nothing behind.
int publish(const char* path, Listener& listener);

}  // namespace qel::door
