#pragma once

#include <string>

#include <platform/base/Types.h>
#include <platform/os/ProcessInfo.h>

// What a process can learn about itself. Each gives 0, or -1 with its argument unchanged.

int getPSInfo(prpsinfo* info);

// The command name.
int obtainPSInfoQELAppname(std::string& name);

// The number under which this program sends platform events.
int obtainQELEventSource(Source& source);
