#pragma once

#include <string>
#include <tuple>

#include <platform/base/Paths.h>
#include <platform/base/Types.h>
#include <platform/proxies/DoorItems.h>

namespace qel {

// Stands for one object behind the door of a platform daemon.
//
// A proxy is a plain value. Making one touches no door, so it may be made before main() and before its
// daemon runs, and any number of threads may call through it at once.
//
// Operations return 0; Status::ServerGone, at once, while the daemon is down; Status::ServerRestarted when
// the daemon ended during the call; or a message number or errno value for what went wrong. A failure
// leaves the arguments for results as they were.
class DaemonProxy {
public:
    DaemonProxy(unsigned objectId, const char* doorPath, RetryThrowReturn restartPolicy = RETRY)
        : door(doorPath), object(objectId), onRestart(restartPolicy) {}

    // With THROW, Status::ServerRestarted is thrown as an int; otherwise it is returned, for the caller to
    // try again. Not to be changed while other threads call.
    void onErr82(RetryThrowReturn policy) { onRestart = policy; }

protected:
    // return call(TorkMethod::GetInt, std::tuple(offset), value);
    template <class Method, class... Arguments, class... Results>
    int call(Method method, const std::tuple<Arguments...>& arguments, Results&... results) const {
        int rc = DoorClient::setMethodID(static_cast<unsigned>(method));
        if (rc == 0)
            rc = std::apply([](const auto&... each) { return RequestWriter::put(each...); }, arguments);
        if (rc == 0) rc = send();
        return rc != 0 ? rc : ReplyReader::get(results...);
    }

private:
    int send() const;

    std::string door;
    unsigned object;
    RetryThrowReturn onRestart;
};

}  // namespace qel
