#pragma once

#include <netinet/in.h>

// Where the daemon serves the peer whenever it can: the same port after every start, so that the peer finds
// the program there without the port mapper, which serves one request at a time and which anybody who
// reaches it can keep busy. Privileged, as every port that the program is served on.
inline constexpr in_port_t PROGRAM_PORT = 824;
