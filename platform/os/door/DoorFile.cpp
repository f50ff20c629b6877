/*
 * Puts a listening socket beside an ordinary file and makes that file lead to it, or undoes this.
 * publish gets the socket listening before it swaps in the new file, so whoever finds the address
 * there can already connect. fdetach goes the other way through withdraw: it empties the file,
 * removes the socket's name, and has the Registry close the door's connections if this process
 * serves it.
 */
#include "DoorFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <platform/os/Door.h>

#include "Message.h"
#include "Registry.h"
#include "Result.h"

namespace fs = std::filesystem;

namespace qel::door {
namespace {

int listenAt(Listener& listener, mode_t fileMode) {
    listener.socket.reset(socket(AF_UNIX, SOCKET_TYPE | SOCK_NONBLOCK, 0));
    const int fd = listener.socket.get();
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return errno;
    if (const int error = listener.address.bind(fd); error != 0) return error;

    // Connecting takes the right to write.
    const mode_t readers = fileMode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Each read bit also yields the write bit of its class: 0644 gives 0444, then 0666. This comes
    // before listen, so nobody can connect under the mode that bind left.
    if (fchmodat(AT_FDCWD, listener.address.path(), readers | readers >> 1, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return listen(fd, SOMAXCONN) == 0 ? 0 : errno;
}

int replaceDoorFile(const char* path, mode_t mode, const Address& address) {
    const std::string draft = std::string(address.path()) + ".new";
    const UniqueFd file(open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR));
    if (!file) return errno;

    int error = address.writeTo(file.get());
    // The mode is set while the file still has its draft name, so nobody opens it at `path` with
    // another one. rename then swaps it in whole.
    if (error == 0 && (fchmod(file.get(), mode) != 0 || std::rename(draft.c_str(), path) != 0)) error = errno;
    if (error != 0) unlink(draft.c_str());
    return error;
}

int withdraw(const char* path) {
    const UniqueFd file(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return errno;
    const std::optional address = Address::readFrom(file.get());
    if (!address) return EINVAL;
    if (ftruncate(file.get(), 0) != 0) return errno;

    // Only ever a neighbour of the file, whatever the file says.
    unlink(fs::path(path).replace_filename(address->fileName()).c_str());

    // Those who kept the address may hold connections that would still lead there.
    std::error_code failure;
    // publish makes a door's address from an absolute path, and detach compares whole addresses,
    // so a relative `path` has to be made absolute here to match.
    const fs::path socket = fs::absolute(path, failure).replace_filename(address->fileName());
    if (const std::optional served = Address::of(socket.native()); served && !failure)
        Registry::instance().detach(*served);
    return 0;
}

}  // namespace

int publish(const char* path, Listener& listener) {
    struct stat file {};
    if (lstat(path, &file) != 0) return errno;
    if (!S_ISREG(file.st_mode)) return EINVAL;

    std::error_code failure;
    const fs::path directory = fs::absolute(path, failure).parent_path();
    if (failure) return failure.value();
    const std::optional address = Address::makeIn(directory);
    if (!address) return ENAMETOOLONG;

    listener.address = *address;
    int error = listenAt(listener, file.st_mode);
    if (error == 0) error = replaceDoorFile(path, file.st_mode & ACCESSPERMS, *address);
    if (error != 0) unlink(address->path());
    return error;
}

}  // namespace qel::door

int fdetach(const char* path) {
    return qel::door::asSystemCall([&] { return qel::door::withdraw(path); });
}
