#pragma once

#include <condition_variable>
#include <stop_token>

// A thread is cancelled by asking: it unwinds from its next sleep or wait, never from the middle of a
// system call or a destructor, and so releases every lock on its way out.

namespace qel {

// Unwinds a stack on purpose. It is no error: a `catch (...)` has to let it pass, as it has to let the end
// of a door call pass, which no other handler sees (Door.h).
struct Unwind {};

// Thrown at a cancellation point of a thread that was asked to end.
struct Cancelled : Unwind {};

// While it lives, `cancelling` cancels the calling thread.
class CancellationScope {
public:
    explicit CancellationScope(std::stop_token cancelling);
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;
    ~CancellationScope();

private:
    std::stop_token token;
    const std::stop_token* outer;
};

// While it lives, the calling thread has no cancellation points: for work that must not stop half done.
class CancellationDeferred : CancellationScope {
public:
    CancellationDeferred() : CancellationScope({}) {}
};

std::stop_token cancellationToken();

// A cancellation point and nothing else.
void testCancel();

// Waits until `ready()`; a cancellation point.
template <class Lock, class Predicate>
void waitCancellably(std::condition_variable_any& changed, Lock& lock, Predicate ready) {
    changed.wait(lock, cancellationToken(), ready);
    testCancel();
}

}  // namespace qel
