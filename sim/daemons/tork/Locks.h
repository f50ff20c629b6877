#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <platform/proxies/Hardware.h>

#include "daemons/common/DaemonDoor.h"

namespace sim::tork {

// The hardware locks of one controller. A holder is a thread, by its ID. Any thread may call.
class Locks {
public:
    explicit Locks(DaemonDoor& door);

    bool isHeldBy(TORKOBJECTID id, pid_t thread) const;

private:
    static constexpr pid_t NOBODY = 0;
    static constexpr int DEFAULT_TIMEOUT = 30;

    struct Lock {
        pid_t holder = NOBODY;
        std::atomic<qel::LockModeEnum_t> mode = qel::LOCK_IMPLICIT;
        std::atomic<int> timeout = DEFAULT_TIMEOUT;
    };

    void add(DaemonDoor& door, TORKOBJECTID id);
    int acquire(Lock& lock, pid_t thread, int seconds);
    int release(Lock& lock, pid_t thread);

    mutable std::mutex mutex;  // Guards the holders.
    std::condition_variable released;
    std::map<TORKOBJECTID, Lock> locks;
};

}  // namespace sim::tork
