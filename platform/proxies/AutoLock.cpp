#include <platform/os/Cancellation.h>
#include <platform/proxies/AutoLock.h>

AutoLock::~AutoLock() {
    const qel::CancellationDeferred inDestructor;
    for (const ResourceProxy& resource : held) resource.unlock();
}

int AutoLock::lock(TORKOBJECTID id) {
    ResourceProxy resource(id, TORK_DOOR, onRestart);
    if (const int rc = resource.setLockMode(mode); rc != 0) return rc;
    if (const int rc = resource.lock(timeout); rc != 0) return rc;
    resource.onErr82(qel::RETURN);  // The destructor must not throw.
    held.push_back(std::move(resource));
    return 0;
}
