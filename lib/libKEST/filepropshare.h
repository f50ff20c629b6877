#pragma once

// The records of the file-propagation service.

namespace filepropshare {

// Propagation is active while failover is activated.
enum FilePropState : int { ACTIVE = 0, DISABLED = 1 };

// One file of a list. It frees nothing: its holder releases `file` with delete[].
struct List {
    char* file;
    int interval;         // Seconds.
    long lastPropagated;  // Seconds since the epoch.
};

}  // namespace filepropshare
