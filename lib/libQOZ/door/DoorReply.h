#pragma once

#include <array>
#include <span>

#include <platform/os/Door.h>
#include <platform/os/UniqueFd.h>

#include "Framing.h"

namespace qel {

// Without waiting for a writer, should the file be a pipe.
UniqueFd openDoor(const char* path);

// Closes the file opened on `path`, and logs FILE_CLOSE_FAILED if that fails. Leaves errno alone.
void closeDoorFile(UniqueFd& file, const char* path);

// Takes in the replies of door calls, one at a time. It owns the descriptors that nobody takes from it,
// and keeps a mapping that a large reply brought for those that follow.
class DoorReply {
public:
    DoorReply() = default;
    DoorReply(const DoorReply&) = delete;
    DoorReply& operator=(const DoorReply&) = delete;
    ~DoorReply();

    // 0, or errno with nothing to read.
    int call(int door, std::span<char> data, std::span<door_desc_t> descriptors = {});
    int call(const DoorAddress& door, std::span<char> data, std::span<door_desc_t> descriptors);

    // The same for a request of one word.
    int call(int door, int word);

    void discard();

    FrameReader& reader() { return unread; }

private:
    template <class Call>
    int callWith(Call doorCall, std::span<char> data, std::span<door_desc_t> descriptors);
    void unmap();

    std::array<char, 1024> small;
    std::span<char> buffer = small;
    FrameReader unread;
};

}  // namespace qel
