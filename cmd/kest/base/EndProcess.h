#pragma once

#include <cstdlib>

// Ends the daemon after a failure that it cannot survive; the status is usually the message's number.
// Static objects are not destroyed, because the other threads use them to the last moment.
[[noreturn]] inline void endProcess(int status) { std::quick_exit(status); }
