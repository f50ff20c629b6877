#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include <platform/os/Door.h>
#include <platform/os/UniqueFd.h>

// A request or a reply is one packet on a SOCK_SEQPACKET connection; data too large for a packet goes
// along as a memory file. So a message is there whole or not at all, sending never waits, and no peer
// can hold a server thread by stalling.

namespace qel::door {

inline constexpr int SOCKET_TYPE = SOCK_SEQPACKET | SOCK_CLOEXEC;
inline constexpr std::size_t MAX_BYTES_IN_PACKET = 16384;

// The memory file that carries the large messages of one connection in one direction, made with the
// first of them and rewritten for each. The peer reads a message before it sends the next one of its
// own, so it has read the last message by the time the next is written; and it only ever finds there
// what it has been sent. It gets a descriptor that can only read. A message too large to keep the room
// for while the connection is idle gets a file of its own, which is gone once the peer has read it.
class MemoryFile {
public:
    static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{64} << 10;

    MemoryFile() = default;
    // Only while no other thread uses it.
    MemoryFile(MemoryFile&& other) noexcept
        : writable(std::move(other.writable)), readable(std::move(other.readable)) {}
    MemoryFile& operator=(MemoryFile&& other) noexcept {
        writable = std::move(other.writable);
        readable = std::move(other.readable);
        return *this;
    }

    // The descriptor to send: the kept file's, which stays open with it, or that of a file of the
    // message's own, which `ownFile` holds until it has been sent. -1 with errno if the file cannot be
    // made or written.
    int fill(std::span<const char> data, UniqueFd& ownFile);

    // Lets go of its descriptors without closing them: their process closed them, and their numbers may
    // be another file's now.
    void forget() {
        writable.release();
        readable.release();
    }

private:
    std::mutex mutex;  // Only a client that does not wait for its replies has two at once.
    UniqueFd writable;
    UniqueFd readable;
};

// 0 or errno; nothing was sent if it fails. Data too large for a packet goes through `largeOnes`.
int sendMessage(int socket, std::span<const char> data, std::span<const door_desc_t> descriptors,
                MemoryFile& largeOnes);

// Tells a client that it was not admitted: the packet that it receives instead of a reply. 0 or errno.
int refuse(int socket);

// Tells a client that its call waits until the server ends, which the client sees for itself: the
// packet that it receives instead of a reply. 0 or errno.
int park(int socket);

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
    // refusal, EINPROGRESS for a parked call, EPROTO, or errno. The data of a large message stays in its
    // memory file until it is read with readInto or load.
    int receive(int socket, int flags);

    std::size_t size() const { return file ? fileSize : content.size(); }

    // Puts all the data at `destination`, which has room for size() bytes. 0 or EPROTO.
    int readInto(char* destination);

    // Makes data() hold all of it, in `room` if it is not in the packet. `room` grows as needed and
    // never shrinks, so that it can serve every message of a thread. 0 or EPROTO.
    int load(std::vector<char>& room);

    std::span<char> data() { return content; }
    std::span<door_desc_t> descriptors() { return {records(), recordCount}; }

    // With the sender's real IDs; only on a socket with SO_PASSCRED.
    const ucred& sender() const { return credentials; }

private:
    void takeControlData(msghdr& header);
    int takeMemoryFile(std::size_t size);

    struct {
        std::uint64_t size;
        std::array<char, MAX_BYTES_IN_PACKET> data;
    } packet;
    std::span<char> content;
    UniqueFd file;
    std::size_t fileSize = 0;
    // Room for the records, one more for the memory file, made only as they arrive: most messages
    // have none, and the room is written to at every call.
    static constexpr std::size_t MAX_RECORDS = DOOR_MAX_DESCRIPTORS + 1;
    door_desc_t* records() { return std::launder(reinterpret_cast<door_desc_t*>(recordRoom.data())); }
    alignas(door_desc_t) std::array<std::byte, MAX_RECORDS * sizeof(door_desc_t)> recordRoom;
    std::size_t recordCount = 0;
    ucred credentials{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
};

}  // namespace qel::door
