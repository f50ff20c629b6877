#pragma once

#include <platform/os/Spawn.h>

namespace qel {

// The new process, in which the program already runs; or -1, with the reason in `outcome`.
pid_t launch(const Command& command, Outcome& outcome);

}  // namespace qel
