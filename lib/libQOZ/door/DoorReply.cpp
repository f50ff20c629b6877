#include "DoorReply.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <libQOZ/Log.h>
#include <platform/base/Status.h>

namespace qel {

UniqueFd openDoor(const char* path) {
    return UniqueFd(TEMP_FAILURE_RETRY(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

void closeDoorFile(UniqueFd& file, const char* path) {
    const int error = errno;
    if (file && ::close(file.release()) != 0) QEL_LOG(Severity::Err, FILE_CLOSE_FAILED, path, errno);
    errno = error;
}

DoorReply::~DoorReply() {
    discard();
    unmap();
}

template <class Call>
int DoorReply::callWith(Call doorCall, std::span<char> data, std::span<door_desc_t> descriptors) {
    discard();
    door_arg_t argument{data.data(),        data.size(),
                        descriptors.data(), static_cast<unsigned>(descriptors.size()),
                        buffer.data(),      buffer.size()};
    if (doorCall(&argument) != 0) return errno;

    if (argument.buffer != buffer.data()) {
        unmap();
        buffer = {argument.buffer, argument.bufferSize};
    }
    unread = {{argument.data, argument.dataSize}, {argument.descriptors, argument.descriptorCount}};
    return 0;
}

int DoorReply::call(int door, std::span<char> data, std::span<door_desc_t> descriptors) {
    return callWith([door](door_arg_t* argument) { return door_call(door, argument); }, data, descriptors);
}

int DoorReply::call(const DoorAddress& door, std::span<char> data, std::span<door_desc_t> descriptors) {
    return callWith([&door](door_arg_t* argument) { return callDoor(door, argument); }, data, descriptors);
}

int DoorReply::call(int door, int word) { return call(door, {reinterpret_cast<char*>(&word), sizeof word}); }

void DoorReply::discard() {
    for (door_desc_t left; unread.takeDescriptor(left) == Status::Ok;) close(left.descriptor);
    unread = {};
}

void DoorReply::unmap() {
    if (buffer.data() != small.data()) munmap(buffer.data(), buffer.size());
}

}  // namespace qel
