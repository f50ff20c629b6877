/*
 * Keeps one holder for each hardware lock and answers lock calls from any thread. The constructor
 * creates every lock, and the map does not change afterwards, so handlers can keep references to
 * its entries. One mutex and one condition variable serve all locks.
 */
#include "daemons/tork/Locks.h"

#include <csignal>

#include "daemons/tork/Objects.h"

namespace sim::tork {

using namespace std::chrono_literals;

Locks::Locks(DaemonDoor& door) {
    add(door, TorkObject::SystemLock);
    for (int melk = 0; melk < qel::MELK_COUNT; ++melk) add(door, TorkObject::melkLock(melk));
    for (int exb = 0; exb < qel::EXB_COUNT; ++exb) add(door, TorkObject::expanderLock(exb));
    for (int csb = 0; csb < qel::CSB_COUNT; ++csb) add(door, TorkObject::sramLock(csb));
}

bool Locks::isHeldBy(TORKOBJECTID id, pid_t thread) const {
    const std::scoped_lock guard(mutex);
    // A free lock has NOBODY as its holder, so without the first test a caller passing 0 would
    // seem to hold it. An ID that the constructor did not add makes at() throw.
    return thread != NOBODY && locks.at(id).holder == thread;
}

void Locks::add(DaemonDoor& door, TORKOBJECTID id) {
    Lock& lock = locks[id];
    DoorObject& object = door.object(id);
    object.on(TorkMethod::Lock,
              [this, &lock](pid_t thread, int seconds) { return acquire(lock, thread, seconds); });
    object.on(TorkMethod::Unlock, [this, &lock](pid_t thread) { return release(lock, thread); });
    onQuery(object, TorkMethod::GetLockMode, [&lock] { return lock.mode.load(); });
    onQuery(object, TorkMethod::GetLockTimeout, [&lock] { return lock.timeout.load(); });
    onSetting(object, TorkMethod::SetLockMode, lock.mode);
    onSetting(object, TorkMethod::SetLockTimeout, lock.timeout);
}

int Locks::acquire(Lock& lock, pid_t thread, int seconds) {
    const auto isFree = [&] {
        // Signal 0 sends nothing and only tests whether the holder exists. ESRCH means it is gone,
        // and its lock may be taken over.
        return lock.holder == NOBODY || (kill(lock.holder, 0) != 0 && errno == ESRCH);
    };

    std::unique_lock guard(mutex);
    if (lock.holder == thread) return EDEADLK;
    // Nobody tells of a holder's death, so the wait looks again every second.
    for (int waited = 0; !isFree(); ++waited) {
        // With 0 seconds a taken lock fails at once, with 3 it fails after three waits.
        if (seconds != qel::LOCK_WAIT && waited >= seconds) return LOCK_TIMEOUT;
        released.wait_until(guard, qel::deadlineAfter(1s), isFree);
    }
    lock.holder = thread;
    return 0;
}

int Locks::release(Lock& lock, pid_t thread) {
    const std::scoped_lock guard(mutex);
    if (lock.holder != thread) return ENOLCK;
    lock.holder = NOBODY;
    // Waiters for different locks share the condition, so waking just one could wake the wrong
    // one.
    released.notify_all();
    return 0;
}

}  // namespace sim::tork
