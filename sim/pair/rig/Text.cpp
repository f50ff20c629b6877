/*
 * Small helpers that turn failed system calls into exceptions, except where a missing file or a
 * vanished peer is an ordinary case: those give an empty text.
 */
#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <sstream>
#include <system_error>

#include <platform/base/Files.h>
#include <sim/pair/rig/Text.h>

namespace sim {
namespace {

constexpr mode_t READABLE_BY_ALL = 0644;
// A longer message is cut: on a socket that keeps messages apart, recv() discards the rest.
constexpr std::size_t MAX_MESSAGE = 4096;

}  // namespace

// "a,,b," gives "a", "" and "b": empty words inside are kept, but a separator at the end adds
// none.
Words split(const std::string& text, char separator) {
    Words words;
    std::istringstream stream(text);
    for (std::string word; std::getline(stream, word, separator);) words.push_back(word);
    return words;
}

// The first word is known by its address, so empty words still get their separators.
std::string join(const Words& words, const std::string& separator) {
    std::string text;
    for (const std::string& word : words) text += (&word == words.data() ? "" : separator) + word;
    return text;
}

// Only for calls that set errno, not for those that return the error number.
int checked(int result, const std::string& what) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), what);
    return result;
}

std::string textOf(const std::string& path) {
    std::string text;
    qel::readFile(path, text);
    return text;
}

void replaceText(const std::string& path, const std::string& text) {
    const int error = qel::replaceFile(path, text, READABLE_BY_ALL);
    if (error != 0) throw std::system_error(error, std::generic_category(), path);
}

qel::UniqueFd openToAppend(const std::string& path) {
    return qel::UniqueFd(
        checked(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, READABLE_BY_ALL), path));
}

void sendMessage(int socket, const std::string& text) {
    // MSG_NOSIGNAL keeps a vanished peer from killing the process with SIGPIPE.
    send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

std::string receiveMessage(int socket) {
    std::array<char, MAX_MESSAGE> bytes{};
    const ssize_t length = TEMP_FAILURE_RETRY(recv(socket, bytes.data(), bytes.size(), 0));
    return length > 0 ? std::string(bytes.data(), length) : std::string();
}

}  // namespace sim
