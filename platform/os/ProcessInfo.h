#pragma once

// What the system asks of the operating system's record of a process.
struct prpsinfo {
    char pr_fname[16];  // The base name of the executable, cut to fit.
};

namespace qel {

inline constexpr const char* OWN_PROCESS_ENTRY = "/proc/self";

// Fills the record from a process's opened entry. 0, or -1 with errno set and the record unchanged.
int queryProcessInfo(int entry, prpsinfo* info);

}  // namespace qel
