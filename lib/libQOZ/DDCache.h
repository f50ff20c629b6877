#pragma once

#include <mutex>

#include <platform/os/Door.h>

// The open descriptor of one door path, shared by the whole process and never freed.
struct DDCacheEntry_t;

// One thread's short-lived handle on an entry. From DDValue until its end the handle is a user of the
// descriptor, which nobody closes while it has users.
class DDCache {
public:
    // Throws the int 2 for a null or empty path.
    explicit DDCache(const char* path);

    // Throws the int 22 for null, and 2 for anything else that is not an entry.
    explicit DDCache(DDCacheEntry_t* existing);

    DDCache(const DDCache&) = delete;
    DDCache& operator=(const DDCache&) = delete;
    ~DDCache();

    // The entry of `path`, made if need be, even if the file cannot be opened; null for a null or empty
    // path. Throws the int 12 if memory runs out.
    static DDCacheEntry_t* DDCreate(const char* path);

    // The descriptor, or -1. Waits while another handle is reopening it.
    int DDValue();

    // Gives up this handle's use. 0: all other users have left, and this handle is the updater until
    // DDValidate or its end. -1: another handle is the updater.
    int DDInvalidate();

    // For the updater: opens the path anew and gives the descriptor, or -1.
    int DDUpdate();

    // For the updater: lets the others in again.
    int DDValidate();

    // Gives up this handle's use, so that it holds up nobody while its thread sleeps.
    void release();

    DDCacheEntry_t* DDRef() const { return entry; }
    const char* path() const;

    // Where the descriptor that DDValue gave leads, as read when it was opened: a call through it need
    // not read the file again.
    const qel::DoorAddress& address() const;

private:
    void leaveUsers();

    static std::mutex DDCacheMutex;
    static DDCacheEntry_t* head;

    DDCacheEntry_t* entry;
    bool counted = false;
    bool updating = false;
};
