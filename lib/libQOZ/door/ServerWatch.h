#pragma once

// What this process knows of the one server that it monitors or sends heartbeats to. Any thread may call.

namespace qel {

// 0 if the door's server is the one seen last, or the first; else Status::ServerGone or
// Status::ServerRestarted. Throws an unexpected errno as int.
int monitorServer(int door);

// Sends the heartbeat-init message unless this server already has it; other threads wait meanwhile.
// 0 or errno.
int announceOnce(int door);

}  // namespace qel
