#include "propagation/transfer/Courier.h"

#include <libQOZ/Log.h>

#include "rpc/PeerClient.h"

namespace propagation {

Courier::Courier(const KESTConfig& settings, Commands runner, Activity& display, const Transfer& job)
    : config(settings), commands(std::move(runner)), activity(display), transfer(job) {}

// The time-out is short, for the health test's sake, and a busy peer can miss it. After a pull that has
// failed, the next walk would send the older file over the newer one.
PeerClient Courier::connect() const {
    constexpr int retries = 2;
    for (int retry = 0; retry < retries; ++retry) {
        if (PeerClient peer(config); peer) return peer;
    }
    return PeerClient(config);
}

bool Courier::failed(const std::string& why) const {
    QEL_LOG(Severity::Warning, KEST_PROPAGATION_FAILED, transfer.src, why);
    return false;
}

bool Courier::failedWithCode(int code) const { return failed(referToCode(code)); }

bool Courier::failedOnPeer(int code) const {
    QEL_LOG(Severity::Warning, KEST_CHECK_REMOTE_LOG, code);
    return failedWithCode(code);
}

bool Courier::failedToConnect() const {
    QEL_LOG(Severity::Notice, RPC_CLIENT_CREATE_FAILED);
    return failedWithCode(RPC_CLIENT_CREATE_FAILED);
}

std::string referToCode(int code) {
    return " - check earlier messages for the following code: " + std::to_string(code);
}

std::string quoteCaptured(const std::string& output, const std::string& errors) {
    std::string text;
    if (!output.empty()) text += " - \"" + output + '"';
    if (!errors.empty()) text += (output.empty() ? " - \"" : " & \"") + errors + '"';
    return text;
}

}  // namespace propagation
