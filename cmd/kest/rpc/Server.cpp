#include "rpc/Server.h"

#include <arpa/inet.h>
#include <netconfig.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc_com.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include <platform/os/Clock.h>
#include <platform/os/UniqueFd.h>

#include "base/EndProcess.h"
#include "base/Globals.h"
#include "base/KESTConfig.h"
#include "rpc/Admission.h"
#include "rpc/ProgramPort.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* SERVED_TRANSPORT = "tcp";

std::atomic<bool> _rpcpmstart = false;  // NOLINT(bugprone-reserved-identifier)

[[noreturn]] void giveUp(const char* why) {
    _msgout(why);
    endProcess(1);
}

// The port that the peer looks at first, unless another server holds it; a connection that this daemon
// closed before it ended may still be there, and takes nothing from a new listener.
bool bindProgramPort(int listener, sockaddr_in own) {
    own.sin_port = htons(PROGRAM_PORT);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return bind(listener, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0;
}

// Only root of the peer may call, from its I2 address, so the program listens there alone: on any other
// address it would be any host's or user's to keep busy. Connections inherit the keep-alive; without it,
// one whose controller lost power would stay for ever. The port is a privileged one, as the library's own
// server would take, so that no user can take it over once the daemon has left it.
qel::UniqueFd listenOnI2(const char* address) {
    qel::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in own{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}, .sin_zero = {}};
    const int on = 1;
    // The I2 link need not be up yet.
    setsockopt(listener.get(), IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    setsockopt(listener.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const bool bound = listener && inet_pton(AF_INET, address, &own.sin_addr) == 1 &&
                       (bindProgramPort(listener.get(), own) || bindresvport(listener.get(), &own) == 0);
    return bound && listen(listener.get(), SOMAXCONN) == 0 ? std::move(listener) : qel::UniqueFd();
}

// Only a stream tells who the caller is, and the I2 network is IPv4: no other transport is offered, and
// none that an earlier run registered stays on offer. Any user may register the program while nobody has,
// so root takes it back from one who came in between. Gives the listener.
int serveOnI2() {
    constexpr int REGISTRATION_TRIES = 5;
    const std::unique_ptr<netconfig, void (*)(netconfig*)> tcp(getnetconfigent(SERVED_TRANSPORT),
                                                               freenetconfigent);
    qel::UniqueFd listener = listenOnI2(pKESTCfg->getLocalSCI2NetIPAddr());
    SVCXPRT* transport = tcp && listener ? svc_tli_create(listener.get(), tcp.get(), nullptr, 0, 0) : nullptr;
    bool registered = false;
    for (int tries = 0; transport != nullptr && !registered && tries < REGISTRATION_TRIES; ++tries) {
        rpcb_unset(kestRPCProgId, KESTRPC_VERSION, nullptr);
        registered = svc_reg(transport, kestRPCProgId, KESTRPC_VERSION, kestrpc_prog_1, tcp.get()) != 0;
    }
    if (!registered) giveUp("unable to create(kestRPCProgId, KESTRPC_VERSION) for netpath.");
    return listener.release();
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

bool isListening(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

// Gives the listener, if the port monitor handed over one rather than a connection.
int serveForPortMonitor(int endpoint) {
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
    return isListening(endpoint) ? endpoint : -1;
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
    const int listener = isTransportEndpoint(STDIN_FILENO) ? serveForPortMonitor(STDIN_FILENO) : serveOnI2();
    serveConnections(listener, pKESTCfg->getRemoteSCI2NetIPAddr());
    giveUp("svc_run returned");
}
