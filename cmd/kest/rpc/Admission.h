#pragma once

// Serves the program's transports, as the library's svc_run() would, but takes the connections that
// arrive at `listener` itself: one that is not from root of the peer is reset as it is accepted, and of
// the peer's at most a few are kept, so that no user or host can make the server hold descriptors or
// memory. Returns only when it can no longer poll. Runs in the server's one thread.
void serveConnections(int listener, const char* peerAddress);
