#include <utility>

#include <platform/os/Cancellation.h>

namespace qel {
namespace {

// A plain pointer, because threads also sleep and log while their thread-local objects are destroyed.
thread_local const std::stop_token* current = nullptr;

}  // namespace

CancellationScope::CancellationScope(std::stop_token cancelling)
    : token(std::move(cancelling)), outer(std::exchange(current, &token)) {}

CancellationScope::~CancellationScope() { current = outer; }

std::stop_token cancellationToken() { return current != nullptr ? *current : std::stop_token(); }

void testCancel() {
    if (current != nullptr && current->stop_requested()) throw Cancelled();
}

}  // namespace qel
