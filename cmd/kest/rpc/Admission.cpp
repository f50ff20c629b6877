#include "rpc/Admission.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "base/Trust.h"
#include "rpc/Xdr.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The peer's daemon keeps a connection for each of its operations in progress; far fewer than this run at
// once. One that it lost without a word (its controller lost power) makes room for a new one.
constexpr std::size_t MOST_CONNECTIONS = 64;
// Enough to empty the listener's queue quickly, not so many that calls wait behind a flood.
constexpr int ACCEPTED_PER_ROUND = 64;
constexpr auto PAUSE_WHEN_OUT_OF_DESCRIPTORS = 10ms;

// Reset, so that nothing of it stays with either end.
void reset(int connection) {
    const linger now{.l_onoff = 1, .l_linger = 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(connection);
}

bool isPolledByTheLibrary(int fd) {
    const std::span polled(svc_pollfd, static_cast<std::size_t>(std::max(svc_max_pollfd, 0)));
    return std::ranges::any_of(polled, [fd](const pollfd& entry) { return entry.fd == fd; });
}

class Connections {
public:
    explicit Connections(const char* peerAddress) : peerAddress(peerAddress) {}

    void used(int fd) {
        const auto found = held.find(fd);
        if (found != held.end()) found->second.lastUsed = Clock::now();
    }

    // The library destroys a connection that its caller closed.
    void forgetClosed() {
        std::erase_if(held, [](const auto& connection) { return !isPolledByTheLibrary(connection.first); });
    }

    void admit(int listener) {
        for (int accepted = 0; accepted < ACCEPTED_PER_ROUND; ++accepted) {
            sockaddr_storage caller{};
            socklen_t size = sizeof caller;
            const int connection =
                accept4(listener, reinterpret_cast<sockaddr*>(&caller), &size, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EMFILE || errno == ENFILE) outOfDescriptors();
                return;
            }
            if (trust::isRootOfPeer(*reinterpret_cast<const sockaddr*>(&caller), size, peerAddress)) {
                keep(connection);
            } else {
                reset(connection);
            }
        }
    }

private:
    struct Held {
        SVCXPRT* transport;
        Clock::time_point lastUsed;
    };

    void keep(int connection) {
        if (held.size() >= MOST_CONNECTIONS) dropIdlest();
        const int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SVCXPRT* transport = svc_fd_create(connection, 0, 0);
        if (transport == nullptr) {
            // One that its caller reset before it was taken has no caller's address any more. The library
            // then gives no transport, yet has made one and polls the connection with it; it reads that
            // the caller is gone, and destroys it, closing the connection. Closed here, the connection's
            // number would be polled twice with the next one to take it, and the library would abort.
            if (!isPolledByTheLibrary(connection)) reset(connection);
        } else if (!isPolledByTheLibrary(connection)) {
            // The library polls only descriptors below the limit that it saw first.
            SVC_DESTROY(transport);
        } else {
            held[connection] = {transport, Clock::now()};
        }
    }

    void dropIdlest() {
        const auto idlest = std::ranges::min_element(held, [](const auto& one, const auto& other) {
            return one.second.lastUsed < other.second.lastUsed;
        });
        if (idlest == held.end()) return;
        SVC_DESTROY(idlest->second.transport);
        held.erase(idlest);
    }

    // The connection waits in the listener's queue meanwhile.
    void outOfDescriptors() {
        dropIdlest();
        std::this_thread::sleep_for(PAUSE_WHEN_OUT_OF_DESCRIPTORS);
    }

    const char* peerAddress;
    std::map<int, Held> held;
};

}  // namespace

void serveConnections(int listener, const char* peerAddress) {
    const int flags = fcntl(listener, F_GETFL);
    if (flags >= 0) fcntl(listener, F_SETFL, flags | O_NONBLOCK);

    Connections connections(peerAddress);
    std::vector<pollfd> polled;
    while (true) {
        // In the library's order: it takes the entries as its own.
        polled.assign(svc_pollfd, svc_pollfd + std::max(svc_max_pollfd, 0));
        for (pollfd& entry : polled) entry.revents = 0;
        const int ready = poll(polled.data(), polled.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;

        int forTheLibrary = ready;
        bool arriving = false;
        for (pollfd& entry : polled) {
            if (entry.revents == 0) continue;
            if (entry.fd == listener) {
                arriving = true;
                entry.revents = 0;
                --forTheLibrary;
            } else {
                connections.used(entry.fd);
            }
        }
        svc_getreq_poll(polled.data(), forTheLibrary);
        connections.forgetClosed();
        if (arriving) connections.admit(listener);
    }
}
