#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include <libKEST/hasramshare.h>

namespace propagation {

// What tells one content of a file from the next.
struct FileStamp {
    static FileStamp of(const struct stat& file) {
        return {file.st_mtim.tv_sec, file.st_mtim.tv_nsec, file.st_size};
    }

    // What the path leads to, through any link; nothing if it cannot be examined.
    static std::optional<FileStamp> at(const std::string& path) {
        struct stat target {};
        return ::stat(path.c_str(), &target) == 0 ? std::optional(of(target)) : std::nullopt;
    }

    bool operator==(const FileStamp&) const = default;

    std::time_t seconds = 0;
    long nanoseconds = 0;
    off_t size = 0;
};

// One watched file, or a directory that stands for the files below it.
struct FileProp {
    bool isDue(const FileStamp& current) const { return dirty || propagated != current; }
    bool hasHASramKey() const { return hasramKey != 0; }

    // The peer holds `stamp`, or like this controller has no such file.
    void markInStep(const std::optional<FileStamp>& stamp) {
        propagated = stamp;
        dirty = false;
        peerMayBeNewer = false;
        lastMtime = stamp ? stamp->seconds : 0;
        lastPropTime = std::time(nullptr);
    }

    // The peer may hold a newer copy. What is here now is kept, so that a change made here later is known as
    // this controller's own: the HA-SRAM, which both controllers write, may take that one but no older.
    void awaitComparison() {
        dirty = peerMayBeNewer = true;
        if (hasHASramKey()) beforeComparison = FileStamp::at(srcFile);
    }

    // The peer holds nothing that a pull could take in place of what is here: what is here is due.
    void markNoCopyOnPeer() {
        dirty = true;
        peerMayBeNewer = false;
    }

    // The path is no file at the moment. If it becomes one again, that is due.
    void markNothingToSend() {
        propagated.reset();
        dirty = false;
        peerMayBeNewer = false;
    }

    std::string srcFile{};
    std::string destFile{};
    bool periodic = false;
    bool dirty = false;     // The peer is not known to be in step, whatever `propagated` says.
    bool isSystem = false;  // A line of the system list file: it stays listed while its file is missing.
    std::optional<FileStamp> propagated{};  // What the peer was last known to hold.
    // The peer may hold a newer copy, as after a takeover: nothing is sent, or removed there, until the two
    // have been compared. A pull that failed leaves it so, unless the peer has no regular file there.
    bool peerMayBeNewer = false;
    std::optional<FileStamp> beforeComparison{};  // What was here when the comparison was asked for.
    std::optional<FileStamp> storedInHASram{};    // What the HA-SRAM was last given.
    std::time_t lastMtime = 0;
    std::time_t lastPropTime = 0;
    int countdown = 0;  // Periodic passes to let go by before a change is sent.
    int interval = 0;   // What the countdown starts from.
    hasramshare::HASramKey hasramKey{};
};

}  // namespace propagation
