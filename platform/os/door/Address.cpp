/*
 * Makes, checks, stores and reads back the socket address that a door file holds. Both new
 * addresses and those read from a file go through the same check, so an Address handed out has an
 * absolute path and the door prefix in its file name.
 */
#include "Address.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace qel::door {
namespace {

constexpr std::string_view NAME_PREFIX = ".door-";

}  // namespace

std::optional<Address> Address::of(std::string_view path) {
    Address result;
    // A path that fills sun_path is refused too, since path() needs a zero byte at the end.
    if (!path.starts_with('/') || path.size() >= sizeof result.address.sun_path) return std::nullopt;
    path.copy(result.address.sun_path, path.size());
    if (!result.fileName().starts_with(NAME_PREFIX)) return std::nullopt;
    return result;
}

std::optional<Address> Address::makeIn(const std::string& absoluteDirectory) {
    std::random_device entropy;
    const auto unique = std::uniform_int_distribution<std::uint64_t>()(entropy);
    return of(absoluteDirectory + "/" + std::string(NAME_PREFIX) + std::to_string(unique));
}

std::optional<Address> Address::readFrom(int door) {
    std::array<char, sizeof address.sun_path> content;
    const ssize_t size = pread(door, content.data(), content.size(), 0);
    // An empty file is no door. A file longer than the buffer fills it, and the length check in
    // of() then refuses it.
    if (size <= 0) return std::nullopt;
    return of({content.data(), static_cast<std::size_t>(size)});
}

int Address::writeTo(int file) const {
    const std::string_view content = path();
    const ssize_t written = pwrite(file, content.data(), content.size(), 0);
    if (written < 0) return errno;
    // A short write sets no errno, so it gets an error of its own.
    return static_cast<std::size_t>(written) == content.size() ? 0 : ENOSPC;
}

std::string_view Address::fileName() const {
    const std::string_view whole = path();
    return whole.substr(whole.rfind('/') + 1);
}

int Address::bind(int socket) const {
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int Address::connect(int socket) const {
    while (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace qel::door
