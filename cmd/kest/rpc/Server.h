#pragma once

#include "rpc/Xdr.h"

// Serves the peer's calls, one at a time, over TCP on IPv4; or on descriptor 0 alone when a port monitor
// started the process. If it cannot, it ends the process with status 1.
[[noreturn]] void rpcMain();

// The dispatcher. It runs nothing for a caller that is not root of the other controller.
void kestrpc_prog_1(svc_req* request, SVCXPRT* transport);

// The server's own messages: to syslog under a port monitor, else to standard error.
void _msgout(const char* text);  // NOLINT(bugprone-reserved-identifier)
