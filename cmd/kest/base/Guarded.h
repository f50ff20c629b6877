#pragma once

#include <mutex>
#include <utility>

#include "base/Mutex.h"

// A value that threads share. Its mutex is held for one copy or update and never across a call, so it
// takes no part in the order of locks.
template <class Value>
class Guarded {
public:
    explicit Guarded(Value initial = {}) : value(std::move(initial)) {}

    Value get() const {
        const std::scoped_lock lock(mutex);
        return value;
    }

    void set(Value replacement) {
        const std::scoped_lock lock(mutex);
        value = std::move(replacement);
    }

    // The result of `change(value)`, which must do no more than read and write the value.
    template <class Change>
    auto update(Change change) {
        const std::scoped_lock lock(mutex);
        return change(value);
    }

private:
    mutable Mutex mutex;
    Value value;
};
