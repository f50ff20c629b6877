#pragma once

#include <sys/stat.h>

#include <string>

#include "rpc/Xdr.h"

// Whom the peer program trusts, and with what. Only root of the other controller is trusted, the same
// trust as the remote shell's: over TCP the kernel vouches for the caller's address and port, and on the
// peer only root can bind a privileged port. Every other process there, and every other host, is
// nobody.

// A call that arrived over a stream from a privileged port of the peer's I2 address.
bool isRootOfPeer(const SVCXPRT& transport, const char* peerAddress);

// Procedure 9 restores the archive as root and then removes it. Only a file that the peer's backup can
// have placed qualifies: a regular file, named like a backup archive, directly in the backup directory,
// of root's and writable by root alone, with no other name. In a directory where every user creates
// files, that is what no user can have made or can still change.
bool isArchiveThePeerPlaced(const std::string& path, const struct stat& file);
