#include "WaitingForChild.h"

#include <array>
#include <csignal>
#include <mutex>

namespace qel {
namespace {

constexpr std::array SIGNALS{SIGCHLD, SIGINT, SIGQUIT};

std::mutex mutex;
int waiting = 0;
std::array<struct sigaction, SIGNALS.size()> ownActions;

}  // namespace

WaitingForChild::WaitingForChild() {
    const std::scoped_lock lock(mutex);
    if (waiting++ > 0) return;
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
        struct sigaction meanwhile {};
        meanwhile.sa_handler = SIGNALS[i] == SIGCHLD ? SIG_DFL : SIG_IGN;
        ::sigaction(SIGNALS[i], &meanwhile, &ownActions[i]);
    }
}

WaitingForChild::~WaitingForChild() {
    const std::scoped_lock lock(mutex);
    if (--waiting > 0) return;
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) ::sigaction(SIGNALS[i], &ownActions[i], nullptr);
}

}  // namespace qel
