#include "rpc/Server.h"

#include <netconfig.h>
#include <poll.h>
#include <rpc/rpc_com.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include <platform/os/Clock.h>

#include "base/EndProcess.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* SERVED_TRANSPORT = "tcp";

std::atomic<bool> _rpcpmstart = false;  // NOLINT(bugprone-reserved-identifier)

[[noreturn]] void giveUp(const char* why) {
    _msgout(why);
    endProcess(1);
}

// With a bound on a request's size the library reads without blocking, so a caller that stalls in the
// middle of one cannot keep the server's only thread from the peer.
void neverBlockOnACaller() {
    int largestRequest = 64 * 1024;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &largestRequest);
}

// Connections inherit it from their listener; without it, one whose controller lost power stays for ever.
void noticeDeadCallers() {
    const int on = 1;
    for (int i = 0; i < svc_max_pollfd; ++i)
        setsockopt(svc_pollfd[i].fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// Only a stream tells who the caller is, and the I2 network is IPv4: no other transport is offered, and
// none that an earlier run registered stays on offer.
void listenOnTcp() {
    rpcb_unset(kestRPCProgId, KESTRPC_VERSION, nullptr);
    const std::unique_ptr<netconfig, void (*)(netconfig*)> tcp(getnetconfigent(SERVED_TRANSPORT),
                                                               freenetconfigent);
    if (!tcp || svc_tp_create(kestrpc_prog_1, kestRPCProgId, KESTRPC_VERSION, tcp.get()) == nullptr) {
        giveUp("unable to create(kestRPCProgId, KESTRPC_VERSION) for netpath.");
    }
    noticeDeadCallers();
}

bool isTransportEndpoint(int fd) {
    int domain = 0;
    socklen_t size = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 &&
           (domain == AF_INET || domain == AF_INET6);
}

bool isConnected(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

// A port monitor starts the server again at the next call, so one without a connection may go.
void* closedown(void* /*unused*/) {
    while (true) {
        qel::sleepFor(60s);
        int inUse = 0;
        for (int fd = 0; fd < FD_SETSIZE; ++fd) inUse += FD_ISSET(fd, &svc_fdset) ? 1 : 0;
        if (inUse < 2) endProcess(0);
    }
}

void serveForPortMonitor(int endpoint) {
    _rpcpmstart = true;
    openlog("kstrpc", LOG_PID, LOG_DAEMON);

    const char* provider = std::getenv("NLSPROVIDER");
    std::unique_ptr<netconfig, void (*)(netconfig*)> network(
        provider != nullptr ? getnetconfigent(provider) : nullptr, freenetconfigent);
    if (provider != nullptr && !network) _msgout("cannot get transport info");
    const bool closesDown = provider == nullptr || !isConnected(endpoint);

    SVCXPRT* transport = svc_tli_create(endpoint, network.get(), nullptr, 0, 0);
    if (transport == nullptr) giveUp("cannot create server handle");
    network.reset();

    if (svc_reg(transport, kestRPCProgId, KESTRPC_VERSION, kestrpc_prog_1, nullptr) == 0) {
        giveUp("unable to register(kestRPCProgId, KESTRPC_VERSION).");
    }
    pthread_t idleWatch{};
    if (closesDown && pthread_create(&idleWatch, nullptr, closedown, nullptr) != 0) {
        giveUp("cannot create closedown thread");
    }
}

}  // namespace

void _msgout(const char* text) {  // NOLINT(bugprone-reserved-identifier)
    if (_rpcpmstart) {
        syslog(LOG_ERR, "%s", text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void rpcMain() {
    signal(SIGPIPE, SIG_IGN);
    neverBlockOnACaller();
    if (isTransportEndpoint(STDIN_FILENO)) {
        serveForPortMonitor(STDIN_FILENO);
    } else {
        listenOnTcp();
    }
    svc_run();
    giveUp("svc_run returned");
}
