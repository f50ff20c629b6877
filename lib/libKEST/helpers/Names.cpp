#include <mutex>

#include <libKEST/kestUtils.h>
#include <platform/base/Paths.h>

namespace {

// Written only if it has to change, so that other threads may go on reading it.
std::string* setTo(std::string* kept, const std::string& value) {
    static std::mutex mutex;
    const std::scoped_lock lock(mutex);
    if (*kept != value) *kept = value;
    return kept;
}

}  // namespace

std::string* kestUsername() {
    static auto* const neverDestroyed = new std::string;
    return setTo(neverDestroyed, "qel-kest");
}

std::string* kestCmdSyncRemotePath() {
    static auto* const neverDestroyed = new std::string;
    return setTo(neverDestroyed, std::string(QEL_DATA) + "/.failover/kest/cmdsync.restart");
}
