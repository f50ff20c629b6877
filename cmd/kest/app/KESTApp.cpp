#include "app/KESTApp.h"

#include <mutex>
#include <utility>

#include <libQOZ/Log.h>

#include "base/Globals.h"
#include "base/KESTConfig.h"

KESTApp::KESTApp(const char* programName, unsigned capacity, AppFlags_t programFlags)
    : DoorApplication(programName, capacity, programFlags) {
    theApp = static_cast<KESTApp*>(theApplication);
}

void KESTApp::getAdditionalSignals() { signals.push_back(SIGHUP); }

void KESTApp::handleAdditionalSignals(int sig) {
    if (sig == SIGHUP) {
        handleSIGHUP();
    } else {
        QEL_LOG(Severity::Err, UNRECOGNIZED_SIGNAL_RECEIVED, sig);
    }
}

void KESTApp::handleSIGHUP() {
    // The start-up thread may be setting the pointer just now.
    if (KESTConfig* config = std::atomic_ref(pKESTCfg)) config->readTheFile();
    QEL_LOG(Severity::Warning, "Received SigHUP signal. reread kest.cf");
}

namespace {

// Holds a mutex for the door library's hook, which reports a lock or an unlock that fails by throwing its
// error number, and lets the mutex go first.
class HeldForTheHook {
public:
    explicit HeldForTheHook(Mutex& held) : mutex(held.getMutex()) {
        if (const int error = pthread_mutex_lock(mutex)) raise(PTHREAD_MUTEX_LOCK_FAILED, error);
    }
    HeldForTheHook(const HeldForTheHook&) = delete;
    HeldForTheHook& operator=(const HeldForTheHook&) = delete;
    ~HeldForTheHook() {
        if (mutex != nullptr) pthread_mutex_unlock(mutex);
    }

    void release() {
        const int error = pthread_mutex_unlock(std::exchange(mutex, nullptr));
        if (error != 0) raise(PTHREAD_MUTEX_UNLOCK_FAILED, error);
    }

private:
    [[noreturn]] static void raise(int message, int error) {
        QEL_LOG(Severity::Err, message, error);
        throw int{error};
    }

    pthread_mutex_t* mutex;
};

}  // namespace

void KESTApp::doorServerThreadCreate(door_info_t* door) {
    if (numThreads >= maxThreads) return;
    HeldForTheHook lock(mutexThreads);
    if (numThreads < maxThreads) {
        // Linux has no contention scope but the system's, so the default attributes are the right ones.
        pthread_t thread{};
        if (const int error = pthread_create(&thread, nullptr, doorServerThread, door)) {
            QEL_LOG(Severity::Err, PTHREAD_CREATE_FAILED, error);
            throw int{error};
        }
        ++numThreads;
    }
    lock.release();
}

void* KESTApp::doorServerThread(void* /*door*/) {
    pthread_setname_np(pthread_self(), "kest-door");
    door_return(nullptr, 0, nullptr, 0);
    return nullptr;
}
