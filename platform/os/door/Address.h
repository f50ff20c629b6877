#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel::door {

// Where a door's server listens: a socket beside the door file, which holds nothing but this address.
// Every door gets a socket of a new name and a new file, so an old descriptor never reaches a new server.
class Address {
public:
    // Empty if the directory's name is too long for a socket.
    static std::optional<Address> makeIn(const std::string& absoluteDirectory);

    // Empty if the descriptor is not a door.
    static std::optional<Address> readFrom(int door);

    // Empty if it is no door's address.
    static std::optional<Address> of(std::string_view path);

    // 0 or errno.
    int writeTo(int file) const;

    const char* path() const { return address.sun_path; }
    std::string_view fileName() const;

    // 0 or errno.
    int bind(int socket) const;
    int connect(int socket) const;

    bool operator==(const Address& other) const { return std::string_view(path()) == other.path(); }

private:
    sockaddr_un address{AF_UNIX, {}};
};

}  // namespace qel::door
