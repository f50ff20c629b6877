/*
 * Wraps a POSIX mutex, handing the result of each pthread call here to one logging helper.
 */
#include "base/Mutex.h"

#include <libQOZ/Log.h>

namespace {

// These pthread calls return their error number instead of setting errno.
void report(int message, int error) {
    if (error != 0) QEL_LOG(Severity::Err, message, error);
}

}  // namespace

Mutex::Mutex() { report(PTHREAD_MUTEX_INIT_FAILED, pthread_mutex_init(&mutex, nullptr)); }

Mutex::~Mutex() { report(PTHREAD_MUTEX_DESTROY_FAILED, pthread_mutex_destroy(&mutex)); }

void Mutex::lock() { report(PTHREAD_MUTEX_LOCK_FAILED, pthread_mutex_lock(&mutex)); }

void Mutex::unlock() { report(PTHREAD_MUTEX_UNLOCK_FAILED, pthread_mutex_unlock(&mutex)); }
