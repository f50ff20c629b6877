#pragma once

#include <pthread.h>

// Not recursive. It logs its failures and goes on; take it with std::scoped_lock.
class Mutex {
public:
    Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    void lock();
    void unlock();

    // 0 when the caller now holds it, EBUSY when somebody else does.
    int trylock() { return pthread_mutex_trylock(&mutex); }
    bool try_lock() { return trylock() == 0; }

    pthread_mutex_t* getMutex() { return &mutex; }

private:
    pthread_mutex_t mutex{};
};
