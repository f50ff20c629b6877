#pragma once

#include <atomic>

#include <platform/framework/DoorApplication.h>
#include <platform/os/Door.h>

#include "base/Mutex.h"

// The daemon as the framework sees it: its door, the door's threads, and SIGHUP.
class KESTApp : public DoorApplication {
public:
    KESTApp(const char* programName, unsigned capacity, AppFlags_t programFlags);

    void usage() override {}
    void getAdditionalSignals() override;
    void handleAdditionalSignals(int sig) override;

    static void handleSIGHUP();

    // The door's thread-creation hook. Its threads live until the process ends. Throws the error number
    // as int if one cannot be made.
    static void doorServerThreadCreate(door_info_t* door);
    static void* doorServerThread(void* door);

private:
    static constexpr unsigned MAX_THREADS_DEFAULT = 16;
    static constexpr unsigned maxThreads = MAX_THREADS_DEFAULT;

    static inline Mutex mutexThreads;  // Held from the last look at the count until it is raised.
    static inline std::atomic<unsigned> numThreads = 0;
};

inline KESTApp* theApp = nullptr;
