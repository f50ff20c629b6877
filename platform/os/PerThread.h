#pragma once

#include <pthread.h>

namespace qel {

// One T for each thread that asks for it, deleted when the thread ends. Unlike a thread_local object it
// can be used from any destructor: it outlives those objects, and the main thread's is never deleted.
template <class T>
class PerThread {
public:
    // Null if this thread has none yet.
    static T* find() { return object; }

    static T& get() {
        if (object == nullptr) {
            static const pthread_key_t key = makeKey();
            object = new T();
            pthread_setspecific(key, object);
        }
        return *object;
    }

private:
    static pthread_key_t makeKey() {
        pthread_key_t key{};
        pthread_key_create(&key, [](void* ending) {
            object = nullptr;
            delete static_cast<T*>(ending);
        });
        return key;
    }

    static inline thread_local T* object = nullptr;
};

}  // namespace qel
