/*
 * Turns door messages into single socket packets and back. Each packet starts with an eight-byte
 * size that also selects its form: up to MAX_BYTES_IN_PACKET the data follows, above that it lies
 * in a memory file whose descriptor comes last, and two huge values stand for a refusal and a
 * parked call. sendMessage chooses the form, and MemoryFile supplies the file. At the other end
 * receive checks the packet and takes over its descriptors; readInto or load then fetches data
 * that is still in a file.
 */
#include "Message.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <platform/os/UniqueFd.h>

namespace qel::door {
namespace {

// Stand where a message's size would; no message is that large.
constexpr std::uint64_t REFUSAL = ~std::uint64_t{0};
constexpr std::uint64_t PARKED = ~std::uint64_t{1};

// The memory file travels behind the others.
constexpr std::size_t MAX_FDS_IN_PACKET = DOOR_MAX_DESCRIPTORS + 1;

struct alignas(cmsghdr) ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(MAX_FDS_IN_PACKET * sizeof(int))];
};

int sendPacket(int socket, std::uint64_t size, std::span<const char> data, std::span<const int> fds) {
    std::array parts{iovec{&size, sizeof size}, iovec{const_cast<char*>(data.data()), data.size()}};
    msghdr header{};
    header.msg_iov = parts.data();
    header.msg_iovlen = parts.size();

    ControlBuffer control;
    if (!fds.empty()) {
        control = {};
        header.msg_control = &control;
        header.msg_controllen = CMSG_SPACE(fds.size_bytes());
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_len = CMSG_LEN(fds.size_bytes());
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        std::memcpy(CMSG_DATA(rights), fds.data(), fds.size_bytes());
    }
    // A full socket buffer gives EAGAIN at once, which isLostPeer counts as a peer that does not
    // read, and a closed connection gives EPIPE without a signal.
    return sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 ? 0 : errno;
}

int writeAll(int file, std::span<const char> data) {
    for (off_t at = 0; !data.empty();) {
        // The offset is explicit because the kept file is written from its start again for the
        // next message. It is not cut to length: behind a shorter message old bytes remain, and
        // the reader goes by the size in the packet.
        const ssize_t written = pwrite(file, data.data(), data.size(), at);
        if (written < 0 && errno != EINTR) return errno;
        if (written < 0) continue;
        data = data.subspan(written);
        at += written;
    }
    return 0;
}

// Another open file of the same memory, from which the peer can only read.
UniqueFd readableCopy(int file) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", file);
    return UniqueFd(open(path.data(), O_RDONLY | O_CLOEXEC));
}

// 0, or -1 with errno.
int makeMemoryFile(UniqueFd& writable, UniqueFd& readable) {
    writable.reset(memfd_create("door-message", MFD_CLOEXEC));
    if (writable) readable = readableCopy(writable.get());
    if (readable) return 0;
    // Closing may change errno. Dropping `writable` as well leaves both descriptors or neither, so
    // the next fill tries again instead of finding half a pair.
    const int error = errno;
    writable.reset();
    errno = error;
    return -1;
}

// Only these have seals to ask for. Reading any other kind of file might block.
bool isMemoryFile(int fd) { return fcntl(fd, F_GET_SEALS) >= 0; }

}  // namespace

int MemoryFile::fill(std::span<const char> data, UniqueFd& ownFile) {
    if (data.size() > MAX_KEPT_BYTES) {
        UniqueFd written;
        if (makeMemoryFile(written, ownFile) != 0) return -1;
        if (const int error = writeAll(written.get(), data); error != 0) {
            errno = error;
            return -1;
        }
        return ownFile.get();
    }
    const std::scoped_lock lock(mutex);
    if (!writable && makeMemoryFile(writable, readable) != 0) return -1;
    if (const int error = writeAll(writable.get(), data); error != 0) {
        errno = error;
        return -1;
    }
    return readable.get();
}

int sendMessage(int socket, std::span<const char> data, std::span<const door_desc_t> descriptors,
                MemoryFile& largeOnes) {
    if (data.size() > DOOR_MAX_BYTES || descriptors.size() > DOOR_MAX_DESCRIPTORS) return E2BIG;

    std::array<int, MAX_FDS_IN_PACKET> fds;
    std::size_t count = 0;
    for (const door_desc_t& record : descriptors) fds[count++] = record.descriptor;
    // 16384 bytes still travel inline, in a packet of 16392. With 16385 the packet holds only the
    // size, and the file goes behind the caller's descriptors, where takeMemoryFile looks for it.
    if (data.size() <= MAX_BYTES_IN_PACKET) return sendPacket(socket, data.size(), data, {fds.data(), count});

    UniqueFd ownFile;
    const int file = largeOnes.fill(data, ownFile);
    if (file < 0) return errno;
    fds[count++] = file;
    return sendPacket(socket, data.size(), {}, {fds.data(), count});
}

int refuse(int socket) { return sendPacket(socket, REFUSAL, {}, {}); }

int park(int socket) { return sendPacket(socket, PARKED, {}, {}); }

bool isLostPeer(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EAGAIN;
}

ReceivedMessage::~ReceivedMessage() {
    for (const door_desc_t& record : descriptors()) UniqueFd{record.descriptor}.reset();
}

int ReceivedMessage::receive(int socket, int flags) {
    iovec room{&packet, sizeof packet};
    ControlBuffer control;
    msghdr header{};
    header.msg_iov = &room;
    header.msg_iovlen = 1;
    header.msg_control = &control;
    header.msg_controllen = sizeof control;

    ssize_t received = 0;
    while ((received = recvmsg(socket, &header, flags | MSG_CMSG_CLOEXEC)) < 0) {
        if (errno != EINTR) return errno;
    }
    // This comes before any check: the descriptors that arrived are already open here, and must be
    // in the records for the destructor to close them if the packet is rejected.
    takeControlData(header);
    // sendPacket puts the size into every packet, so zero bytes mean the end of the connection.
    if (received == 0) return ECONNRESET;

    const auto size = static_cast<std::size_t>(received);
    if (size < sizeof packet.size || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return EPROTO;
    // Both marks exceed MAX_BYTES_IN_PACKET, so they must be tested before that limit, or they
    // would be taken for large messages.
    if (packet.size == REFUSAL) return size == sizeof packet.size ? ECONNREFUSED : EPROTO;
    if (packet.size == PARKED) return size == sizeof packet.size ? EINPROGRESS : EPROTO;
    if (packet.size > MAX_BYTES_IN_PACKET) return takeMemoryFile(packet.size);
    if (packet.size != size - sizeof packet.size) return EPROTO;
    content = {packet.data.data(), packet.size};
    return 0;
}

void ReceivedMessage::takeControlData(msghdr& header) {
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_type == SCM_CREDENTIALS && item->cmsg_len == CMSG_LEN(sizeof credentials)) {
            std::memcpy(&credentials, CMSG_DATA(item), sizeof credentials);
        } else if (item->cmsg_type == SCM_RIGHTS) {
            // The control buffer's padding may let in one more than a message can carry.
            const std::size_t received = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            recordCount = std::min(received, MAX_RECORDS);
            for (std::size_t i = 0; i < received; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
                if (i < recordCount) {
                    new (records() + i) door_desc_t{.descriptor = fd};
                } else {
                    UniqueFd{fd}.reset();
                }
            }
        }
    }
}

int ReceivedMessage::takeMemoryFile(std::size_t size) {
    if (size > DOOR_MAX_BYTES || recordCount == 0) return EPROTO;
    // Lowering the count takes the file out of descriptors(), so the procedure never sees it and
    // the destructor does not close it a second time: of three records, the first two stay.
    file.reset(records()[--recordCount].descriptor);
    if (!isMemoryFile(file.get())) return EPROTO;
    fileSize = size;
    return 0;
}

int ReceivedMessage::readInto(char* destination) {
    if (!file) {
        std::ranges::copy(content, destination);
        return 0;
    }
    for (std::size_t done = 0; done < fileSize;) {
        // The descriptors sent for a kept file share one file position, so a plain read would
        // start where that of the previous message ended.
        const ssize_t read = pread(file.get(), destination + done, fileSize - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) continue;
        // Zero means that the file is shorter than the packet claimed.
        if (read <= 0) return EPROTO;
        done += read;
    }
    return 0;
}

int ReceivedMessage::load(std::vector<char>& room) {
    if (!file) return 0;
    if (room.size() < fileSize) room.resize(fileSize);
    if (const int error = readInto(room.data()); error != 0) return error;
    content = {room.data(), fileSize};
    // With the file gone, size() counts `content`, and another load changes nothing. `content` may
    // now point into `room`, which must not be resized while the data is in use.
    file.reset();
    return 0;
}

}  // namespace qel::door
