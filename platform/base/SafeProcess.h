#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <platform/os/Spawn.h>

// Running commands from a program with many threads (Spawn.h). Standard input is the null device.
//
// A command runs wholly as the caller's effective user. The daemon has the real uid of its own user and
// the effective uid of root; left like that, a shell would drop to the first and rsh would log in as it.

extern "C" {

// Runs `command` with /bin/sh; `mode` must be "r". The stream is closed with pclose_safe. Null with errno
// when the shell cannot be started.
std::FILE* popen_safe(const char* command, const char* mode);

// The command's exit code (128 plus the number of a fatal signal), or -1 with errno.
int pclose_safe(std::FILE* stream);

// Runs `command` with /bin/sh: its wait status, or -1 with errno. For null: non-zero if there is a shell.
int system_safe(const char* command);
}

namespace qel {

// Runs a program without a shell, appends its standard output to `output` and discards its errors.
Outcome readCommandOutput(std::vector<std::string> arguments, std::string& output, TimeLimit timeLimit = {});

}  // namespace qel
