/*
 * Decides from kernel-supplied facts, a connection's type and remote address or a file's status,
 * whether a caller or an archive is accepted. Both functions refuse as soon as a fact is missing
 * or does not fit.
 */
#include "rpc/PeerTrust.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "propagation/Backup.h"

bool isRootOfPeer(const SVCXPRT& transport, const char* peerAddress) {
    // A datagram says what its sender wrote in it.
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(transport.xp_fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;

    // The I2 network is IPv4, so a caller on any other transport is somebody else.
    const netbuf& caller = transport.xp_rtaddr;
    sockaddr_in address{};
    in_addr peer{};
    if (caller.buf == nullptr || caller.len < sizeof address) return false;
    std::memcpy(&address, caller.buf, sizeof address);
    // The port is in network byte order, so it is converted before comparing: 1023 passes, 1024
    // does not.
    return address.sin_family == AF_INET && ntohs(address.sin_port) < IPPORT_RESERVED &&
           inet_pton(AF_INET, peerAddress, &peer) == 1 && address.sin_addr.s_addr == peer.s_addr;
}

bool isArchiveThePeerPlaced(const std::string& path, const struct stat& file) {
    // The slash keeps out a sibling directory whose name merely begins the same way.
    const std::string directory = std::string(propagation::BACKUP_DIR) + "/";
    if (!path.starts_with(directory)) return false;
    const std::string name = path.substr(directory.size());
    const bool directlyInside = !name.empty() && name.find('/') == std::string::npos;
    // Without flags, fnmatch() lets a * match a slash too, so the test for a slash above is still
    // needed.
    const bool namedLikeAnArchive = ::fnmatch(propagation::BACKUP_ARCHIVE_FILENAME, name.c_str(), 0) == 0;

    constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;
    // Mode 0644 passes and 0664 does not.
    return directlyInside && namedLikeAnArchive && S_ISREG(file.st_mode) && file.st_nlink == 1 &&
           file.st_uid == 0 && (file.st_mode & WRITABLE_BY_OTHERS) == 0;
}
