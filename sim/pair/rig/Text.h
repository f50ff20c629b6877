#pragma once

#include <string>
#include <vector>

#include <platform/os/UniqueFd.h>

// Words, small files and short messages. Failures are thrown as std::runtime_error.

namespace sim {

using Words = std::vector<std::string>;

Words split(const std::string& text, char separator);
std::string join(const Words& words, const std::string& separator);

// Throws what errno says if `result` is negative.
int checked(int result, const std::string& what);

std::string textOf(const std::string& path);  // Empty if the file cannot be read.
void replaceText(const std::string& path, const std::string& text);
qel::UniqueFd openToAppend(const std::string& path);

// Over a socket that keeps messages apart. A peer that has gone is sent nothing and says nothing.
void sendMessage(int socket, const std::string& text);
std::string receiveMessage(int socket);

}  // namespace sim
