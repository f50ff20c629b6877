#include "app/KESTApp.h"

#include <mutex>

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

void KESTApp::doorServerThreadCreate(door_info_t* door) {
    if (numThreads >= maxThreads) return;
    const std::scoped_lock lock(mutexThreads);
    if (numThreads >= maxThreads) return;

    // Linux has no contention scope but the system's, so the default attributes are the right ones.
    pthread_t thread{};
    if (const int error = pthread_create(&thread, nullptr, doorServerThread, door)) {
        QEL_LOG(Severity::Err, PTHREAD_CREATE_FAILED, error);
        throw int{error};
    }
    ++numThreads;
}

void* KESTApp::doorServerThread(void* /*door*/) {
    pthread_setname_np(pthread_self(), "kest-door");
    door_return(nullptr, 0, nullptr, 0);
    return nullptr;
}
