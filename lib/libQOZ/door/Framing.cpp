#include "Framing.h"

#include <cstdint>
#include <cstring>

#include <platform/base/Status.h>

namespace qel {

void FrameWriter::clear() {
    bytes.clear();
    records.clear();
}

void FrameWriter::reserve(std::size_t need) {
    if (bytes.capacity() - bytes.size() < need) bytes.reserve(2 * need + bytes.capacity());
}

void FrameWriter::append(const void* source, std::size_t size) {
    reserve(size);
    const auto* first = static_cast<const char*>(source);
    bytes.insert(bytes.end(), first, first + size);
}

void FrameWriter::appendString(const char* text) {
    const std::uint32_t size = text != nullptr ? std::strlen(text) + 1 : 0;
    reserve(sizeof size + size);
    append(&size, sizeof size);
    append(text, size);
}

void FrameWriter::appendDescriptor(unsigned descriptor) {
    records.push_back({.descriptor = static_cast<int>(descriptor)});
}

std::optional<std::string_view> FrameReader::readBytes(std::size_t size) {
    if (size > bytes.size()) return std::nullopt;
    const std::string_view front(bytes.data(), size);
    bytes = bytes.subspan(size);
    return front;
}

int FrameReader::read(void* destination, std::size_t size) {
    if (destination == nullptr || size == 0) return Status::BadArgument;
    const std::optional item = readBytes(size);
    if (!item) return Status::NoData;
    item->copy(static_cast<char*>(destination), size);
    return Status::Ok;
}

std::optional<std::string_view> FrameReader::readString() {
    std::uint32_t size = 0;
    if (read(&size, sizeof size) != Status::Ok || size == 0) return std::nullopt;
    const std::optional text = readBytes(size);
    if (!text) return std::nullopt;
    return text->substr(0, text->find('\0'));
}

int FrameReader::takeDescriptor(door_desc_t& record) {
    if (records.empty()) return Status::NoData;
    record = records.front();
    records.front().descriptor = -1;
    records = records.subspan(1);
    return Status::Ok;
}

}  // namespace qel
