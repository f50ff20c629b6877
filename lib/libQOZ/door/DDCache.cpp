#include <condition_variable>
#include <string>
#include <utility>

#include <libQOZ/DDCache.h>
#include <libQOZ/Log.h>
#include <platform/base/Status.h>

#include "DoorReply.h"

struct DDCacheEntry_t {
    DDCacheEntry_t(const char* doorPath, DDCacheEntry_t* older) : path(doorPath), next(older) {}

    const std::string path;
    DDCacheEntry_t* const next;

    std::mutex mutex;  // For all that follows.
    std::condition_variable changed;
    qel::UniqueFd descriptor;
    qel::DoorAddress address;  // Read when the descriptor was opened.
    bool valid = true;         // False while there is an updater.
    unsigned users = 0;
};

std::mutex DDCache::DDCacheMutex;
DDCacheEntry_t* DDCache::head = nullptr;

DDCache::DDCache(const char* path) : entry(DDCreate(path)) {
    if (entry == nullptr) throw int{Status::NoSuchObject};
}

DDCache::DDCache(DDCacheEntry_t* existing) : entry(existing) {
    if (existing == nullptr) throw int{Status::BadArgument};
    const std::scoped_lock lock(DDCacheMutex);
    for (const DDCacheEntry_t* listed = head; listed != existing; listed = listed->next) {
        if (listed == nullptr) throw int{Status::NoSuchObject};
    }
}

DDCache::~DDCache() {
    DDValidate();
    release();
}

DDCacheEntry_t* DDCache::DDCreate(const char* path) {
    if (path == nullptr || *path == '\0') {
        QEL_LOG(Severity::Err, INVALID_ARG_RECEIVED, "DDCache::DDCreate", "const char* path");
        return nullptr;
    }

    // The logger needs the cache too, so nothing is logged under its lock.
    int openError = 0;
    DDCacheEntry_t* found = qel::reportingAllocationFailure("DDCacheEntry_t", nullptr, [&] {
        const std::scoped_lock lock(DDCacheMutex);
        for (DDCacheEntry_t* listed = head; listed != nullptr; listed = listed->next) {
            if (listed->path == path) return listed;
        }
        head = new DDCacheEntry_t(path, head);
        head->descriptor = qel::openDoor(path);
        if (!head->descriptor) openError = errno;
        head->address = qel::DoorAddress(head->descriptor.get());
        return head;
    });
    if (found == nullptr) throw int{Status::NoMemory};
    if (openError != 0) QEL_LOG(Severity::Warning, FILE_OPEN_FAILED, path, openError);
    return found;
}

int DDCache::DDValue() {
    std::unique_lock lock(entry->mutex);
    if (!entry->valid && !updating) {
        leaveUsers();  // Or the updater and this thread would wait for each other.
        entry->changed.wait(lock, [this] { return entry->valid; });
    }
    if (!std::exchange(counted, true)) ++entry->users;
    return entry->descriptor.get();
}

int DDCache::DDInvalidate() {
    std::unique_lock lock(entry->mutex);
    leaveUsers();
    if (!entry->valid) return -1;

    entry->valid = false;
    updating = true;
    entry->changed.wait(lock, [this] { return entry->users == 0; });
    return 0;
}

int DDCache::DDUpdate() {
    const std::scoped_lock lock(entry->mutex);
    entry->descriptor.reset();
    entry->descriptor = qel::openDoor(path());
    entry->address = qel::DoorAddress(entry->descriptor.get());
    return entry->descriptor.get();
}

int DDCache::DDValidate() {
    if (!std::exchange(updating, false)) return 0;
    const std::scoped_lock lock(entry->mutex);
    entry->valid = true;
    entry->changed.notify_all();
    return 0;
}

void DDCache::release() {
    if (!counted) return;
    const std::scoped_lock lock(entry->mutex);
    leaveUsers();
}

const char* DDCache::path() const { return entry->path.c_str(); }

const qel::DoorAddress& DDCache::address() const { return entry->address; }

// Under the entry's lock.
void DDCache::leaveUsers() {
    if (std::exchange(counted, false) && --entry->users == 0) entry->changed.notify_all();
}
