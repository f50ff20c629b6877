#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <platform/os/Door.h>

// A request or a reply is one packet on a SOCK_SEQPACKET connection; data too large for a packet goes
// along as a memory file. So a message is there whole or not at all, sending never waits, and no peer
// can hold a server thread by stalling.

namespace qel::door {

inline constexpr int SOCKET_TYPE = SOCK_SEQPACKET | SOCK_CLOEXEC;
inline constexpr std::size_t MAX_BYTES_IN_PACKET = 16384;

// 0 or errno; nothing was sent if it fails.
int sendMessage(int socket, std::span<const char> data, std::span<const door_desc_t> descriptors);

// Tells a client that it was not admitted: the packet that it receives instead of a reply. 0 or errno.
int refuse(int socket);

// Whether sendMessage failed because the peer is gone, or does not read what it is sent.
bool isLostPeer(int error);

// Closes the descriptors that are still in its records when it goes.
class ReceivedMessage {
public:
    ReceivedMessage() = default;
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;
    ~ReceivedMessage();

    // Once only; `flags` as for recvmsg. 0, ECONNRESET at the connection's end, ECONNREFUSED for a
    // refusal, EPROTO, or errno.
    int receive(int socket, int flags);

    std::span<char> data() { return content; }
    std::span<door_desc_t> descriptors() { return records; }

    // With the sender's real IDs; only on a socket with SO_PASSCRED.
    const ucred& sender() const { return credentials; }

private:
    void takeControlData(msghdr& header);
    int loadFromMemoryFile(std::size_t size);

    struct {
        std::uint64_t size;
        std::array<char, MAX_BYTES_IN_PACKET> data;
    } packet;
    std::vector<char> loaded;
    std::span<char> content;
    std::vector<door_desc_t> records;
    ucred credentials{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
};

}  // namespace qel::door
