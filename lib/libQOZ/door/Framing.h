#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <platform/os/Door.h>

// The items of a request or a reply, which are framed alike. Results are 0 or a Status.

namespace qel {

// Keeps its memory from one message to the next. Throws std::bad_alloc, and has then appended nothing.
class FrameWriter {
public:
    void clear();

    // Makes room for `need` more bytes.
    void reserve(std::size_t need);

    void append(const void* source, std::size_t size);
    void appendString(const char* text);
    void appendDescriptor(unsigned descriptor);

    std::span<char> data() { return bytes; }
    std::span<door_desc_t> descriptors() { return records; }

private:
    std::vector<char> bytes;
    std::vector<door_desc_t> records;
};

// Reads in place a message that it does not own.
class FrameReader {
public:
    FrameReader() = default;
    FrameReader(std::span<const char> data, std::span<door_desc_t> descriptors)
        : bytes(data), records(descriptors) {}

    unsigned bytesLeft() const { return bytes.size(); }

    int read(void* destination, std::size_t size);

    // Empty, with nothing consumed, if too few are left.
    std::optional<std::string_view> readBytes(std::size_t size);

    // Up to its first NUL. Empty for a null string, and for one cut short, whose length is consumed.
    std::optional<std::string_view> readString();

    // Leaves -1 in the message's own record, which tells its owner not to close the descriptor.
    int takeDescriptor(door_desc_t& record);

private:
    std::span<const char> bytes;
    std::span<door_desc_t> records;
};

}  // namespace qel
