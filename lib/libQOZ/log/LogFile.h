#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include <libQOZ/MsgParts.h>
#include <platform/os/UniqueFd.h>

namespace qel {

UniqueFd openForAppending(const char* path);

// Sets or frees a record lock from `whence` to beyond the end of the file, without waiting.
bool lockOnward(int fd, short kind, short whence);

// A handle on one of the platform's log files, which stay open for the life of the process and are used
// by one thread at a time. Nothing is logged while a file is held: the message may be bound for it.
class LogFile {
public:
    // Whatever is not a stream of a domain is the platform's messages file.
    LogFile(DomainID_t domain, DomainMsgType type);

    // Holds the file for the calling thread; its descriptor, or -1.
    int take();
    void rotateAndGiveBack(int fd);

    // Empties the file and removes its archives. Throws a message number.
    void clear();

private:
    struct Slot {
        std::mutex mutex;
        int fd = -1;
    };

    struct Limits {
        off_t bytes;
        int archives;
    };

    struct Failure {
        int message;
        std::string path;
        int error;
    };

    Limits limits() const;
    std::string archive(int index) const;
    bool isCurrent() const;
    bool reopen();
    bool truncate(std::vector<Failure>& failures);
    void removeArchives(int count, std::vector<Failure>& failures) const;

    static Slot platformSlot;
    static Slot domainSlots[DOMAIN_COUNT][2];

    bool console;
    Slot* slot;
    const char* path;
};

}  // namespace qel
