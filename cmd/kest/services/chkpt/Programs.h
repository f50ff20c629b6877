#pragma once

#include <set>
#include <string>

// What is known about the programs that keep checkpoints.

inline constexpr int PROCESS_GONE = -1;

// 0 if `pid` is a process named `cmd`, PROCESS_GONE if only others are. INVALID_COMMAND_NAME if none is,
// and ERROR_NULL_PTR_ENCOUNTERED if that cannot be found out; both are logged.
int doesProcessExist(const std::string& cmd, long pid);

// The names of the platform's daemons.
std::set<std::string> parseWIXStartFile(const std::string& path);
