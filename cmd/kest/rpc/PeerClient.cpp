#include "rpc/PeerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_prot.h>

#include <algorithm>
#include <mutex>

#include <platform/os/Clock.h>

#include "base/KESTConfig.h"
#include "rpc/ProgramPort.h"

// The library's clnt_create_timed() does not serve here: it blocks for minutes on a peer that drops
// packets, and each of its clients leaves a privileged port unusable for a minute after it is closed.

namespace {

using namespace std::chrono;

milliseconds timeLeft(qel::Deadline deadline) {
    return std::max(ceil<milliseconds>(deadline - steady_clock::now()), 0ms);
}

timeval timeLeftOf(qel::Deadline deadline) {
    const auto [seconds, fraction] = std::ldiv(microseconds(timeLeft(deadline)).count(), std::micro::den);
    return {.tv_sec = seconds, .tv_usec = fraction};
}

// Leaves the reason of a failure in errno: ECONNREFUSED when nothing listens there.
bool connectBy(qel::Deadline deadline, int socket, const sockaddr_in& address) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EINPROGRESS) return false;

    pollfd writable{.fd = socket, .events = POLLOUT, .revents = 0};
    if (TEMP_FAILURE_RETRY(poll(&writable, 1, timeLeft(deadline).count())) != 1) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
    errno = error;
    return error == 0;
}

// A peer that lost its power sends no reset, and a call already sent to it would wait out its whole
// time-out. Its kernel answers these probes for as long as it runs, however busy or stopped its daemon
// is, so only a dead peer is given up on early; one that is alive and silent still has the 25 s.
void noticeADeadPeer(int socket) {
    constexpr int ON = 1;
    constexpr int PROBE_AFTER_IDLE_SECONDS = 1;
    constexpr int SECONDS_BETWEEN_PROBES = 1;
    constexpr unsigned UNANSWERED_MILLISECONDS = 1000;  // Also for a request that is never acknowledged.
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &ON, sizeof ON);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &PROBE_AFTER_IDLE_SECONDS, sizeof PROBE_AFTER_IDLE_SECONDS);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &SECONDS_BETWEEN_PROBES, sizeof SECONDS_BETWEEN_PROBES);
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &UNANSWERED_MILLISECONDS,
               sizeof UNANSWERED_MILLISECONDS);
}

// A connection that closes first leaves its port unusable for a minute. Privileged ports are few, and rcp
// needs them too, so the connection is reset once it is no longer needed: no call leaves anything behind.
void spendNoPortOnClosing(int socket) {
    const linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

enum class Port { Any, Privileged };

// The socket stays non-blocking: the library polls before it reads, and no request fills the send buffer.
PeerClient::Connection connectBy(qel::Deadline deadline, in_addr host, in_port_t port, rpcprog_t program,
                                 rpcvers_t version, Port from) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = host, .sin_zero = {}};
    qel::UniqueFd stream(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!stream) return {};
    spendNoPortOnClosing(stream.get());
    noticeADeadPeer(stream.get());
    // The peer's daemon takes a call only from a privileged port: only root can have made it.
    if (from == Port::Privileged && bindresvport(stream.get(), nullptr) != 0) return {};
    if (!connectBy(deadline, stream.get(), address)) return {};

    const netbuf server{.maxlen = sizeof address, .len = sizeof address, .buf = &address};
    CLIENT* client = clnt_vc_create(stream.get(), &server, program, version, 0, 0);
    return {std::move(stream), {client, {}}, host, port};
}

// 0 if the peer's rpcbind does not answer in time, or does not know the program. The peer's daemon serves
// only on a privileged port; any user there may register the program elsewhere while it starts.
in_port_t askPort(qel::Deadline deadline, in_addr host) {
    const auto portMapper = connectBy(deadline, host, PMAPPORT, PMAPPROG, PMAPVERS, Port::Any);
    if (!portMapper.client) return 0;

    pmap query{.pm_prog = kestRPCProgId, .pm_vers = KESTRPC_VERSION, .pm_prot = IPPROTO_TCP, .pm_port = 0};
    u_int port = 0;
    const clnt_stat status = clnt_call(portMapper.client.get(), PMAPPROC_GETPORT, xdrRoutine(xdr_pmap),
                                       &query, xdrRoutine(xdr_u_int), &port, timeLeftOf(deadline));
    return status == RPC_SUCCESS && port < IPPORT_RESERVED ? static_cast<in_port_t>(port) : 0;
}

bool answersNullCall(CLIENT* client, qel::Deadline deadline) {
    return clnt_call(client, NULLPROC, xdrRoutine(xdr_void), nullptr, xdrRoutine(xdr_void), nullptr,
                     timeLeftOf(deadline)) == RPC_SUCCESS;
}

// Where the peer's program was last found; while nothing is known, the port where it serves whenever it
// can. The peer's rpcbind serves one request at a time, and anybody who reaches it can keep it busy for as
// long as he likes; a slow port mapper is no lost I2 network. So it is asked only when the program is not
// at that port, or does not answer there.
class KnownPort {
public:
    in_port_t of(in_addr host) {
        const std::scoped_lock guard(mutex);
        return host.s_addr == known.host.s_addr && known.port != 0 ? known.port : PROGRAM_PORT;
    }

    void remember(in_addr host, in_port_t port) {
        const std::scoped_lock guard(mutex);
        known = {host, port};
    }

    // Only that port: another thread may have found the new one meanwhile.
    void forget(in_addr host, in_port_t port) {
        const std::scoped_lock guard(mutex);
        if (host.s_addr == known.host.s_addr && port == known.port) known.port = 0;
    }

private:
    std::mutex mutex;
    struct {
        in_addr host;
        in_port_t port;
    } known{{}, 0};
};

KnownPort knownPort;

// The kernel of a peer whose processes are all stopped still takes connections, and a call would wait its
// whole time-out. So the program has to answer a null call first. It serves one call at a time, though,
// and may be busy with a long one; then the port mapper, saying that the program is still at that port,
// tells that the peer runs. Only when neither answers in time is the peer not reached.
bool isRunning(const PeerClient::Connection& daemon, qel::Deadline deadline) {
    const qel::Deadline midway = steady_clock::now() + (deadline - steady_clock::now()) / 2;
    if (answersNullCall(daemon.client.get(), midway)) return true;
    const in_port_t found = askPort(deadline, daemon.host);
    if (found != 0 && found != daemon.port) knownPort.remember(daemon.host, found);
    return found == daemon.port;
}

PeerClient::Connection connectToDaemon(const char* address, const timeval& timeout) {
    const auto deadline = steady_clock::now() + seconds(timeout.tv_sec) + microseconds(timeout.tv_usec);
    in_addr host{};
    if (inet_pton(AF_INET, address, &host) != 1) return {};

    const in_port_t known = knownPort.of(host);
    if (auto daemon = connectBy(deadline, host, known, kestRPCProgId, KESTRPC_VERSION, Port::Privileged);
        daemon.client) {
        return isRunning(daemon, deadline) ? std::move(daemon) : PeerClient::Connection();
    }
    // Nothing listens there (any more): the peer's daemon serves on another port.
    if (errno != ECONNREFUSED) return {};
    knownPort.forget(host, known);
    const in_port_t port = askPort(deadline, host);
    if (port == 0) return {};
    auto daemon = connectBy(deadline, host, port, kestRPCProgId, KESTRPC_VERSION, Port::Privileged);
    if (daemon.client) knownPort.remember(host, port);
    return daemon;
}

// A long is 32 bits on the wire, and the library does not carry its sign into a wider one.
long withSign(long decoded) { return static_cast<std::int32_t>(decoded); }

std::optional<bool> isOne(std::optional<u_int> answer) {
    return answer ? std::optional(*answer == 1) : std::nullopt;
}

}  // namespace

PeerClient::PeerClient(const KESTConfig& config)
    : PeerClient(config.getRemoteSCI2NetIPAddr(), *config.getFailoverRPCTimeout()) {}

PeerClient::PeerClient(const char* address, const timeval& timeout)
    : connection(connectToDaemon(address, timeout)) {}

template <class Stub, class... Arguments>
bool PeerClient::succeeds(Stub stub, Arguments... arguments) {
    return connection.client && answered(stub(arguments..., connection.client.get()));
}

// A call that gets no answer in time reached the program, which is busy (it serves one call at a time, and
// a takeover takes long) or stays silent on purpose. Any other failure may say that the program is no
// longer at that port, and the port mapper is asked again by the next client.
bool PeerClient::answered(clnt_stat status) const {
    if (status != RPC_SUCCESS && status != RPC_TIMEDOUT) knownPort.forget(connection.host, connection.port);
    return status == RPC_SUCCESS;
}

template <class Result, class Stub, class... Arguments>
std::optional<Result> PeerClient::ask(Stub stub, Arguments... arguments) {
    Result result{};
    return succeeds(stub, arguments..., &result) ? std::optional(result) : std::nullopt;
}

std::optional<SysStatusRPCType> PeerClient::systemStatus() {
    auto status = ask<SysStatusRPCType>(systemstatusproc_1);
    if (status) status->rtcSeconds = withSign(status->rtcSeconds);
    return status;
}

bool PeerClient::foStatus(OwnedFOStatus& status) {
    return succeeds(kestproc_get_remote_fo_status_1, &status.record);
}

std::optional<std::string> PeerClient::qelVersion() {
    XdrOwned<char*, xdr_wrapstring> version;
    if (!succeeds(kestproc_get_remote_qelversion_1, &version.record)) return std::nullopt;
    return version.record;
}

std::optional<bool> PeerClient::isCSBCurrentlyOff(unsigned board) {
    return isOne(ask<u_int>(iscsbcurrentlyoffproc_1, board));
}

std::optional<bool> PeerClient::isEXBCurrentlyOff(unsigned board) {
    return isOne(ask<u_int>(isexbcurrentlyoffproc_1, board));
}

bool PeerClient::setFOActivationState(qel::OnOff state) {
    return succeeds(setfoactivationstate_1, state, nullptr);
}

bool PeerClient::startTakeoverTimer() { return succeeds(starttakeovertimerproc_1, nullptr); }

std::optional<int> PeerClient::takeover(std::string reason) {
    return ask<int>(takeoverproc_1, reason.data());
}

bool PeerClient::syncFileSystems() { return succeeds(syncfilesystemsproc_1, nullptr); }

std::optional<long> PeerClient::fileStatus(std::string path) {
    const auto time = ask<long>(focfilestatus_1, path.data());
    return time ? std::optional(withSign(*time)) : std::nullopt;
}

std::optional<fo_file_ownership_result> PeerClient::fileOwnership(std::string path) {
    return ask<fo_file_ownership_result>(kestproc_fileownership_1, path.data());
}

// The call of the procedure's own client stub, with another time-out: the request is the same.
std::optional<fo_file_ownership_result> PeerClient::fileOwnership(std::string path, const timeval& within) {
    char* argument = path.data();
    fo_file_ownership_result ownership{};
    const bool replied =
        connection.client &&
        answered(clnt_call(connection.client.get(), kestproc_fileownership, xdrRoutine(xdr_wrapstring),
                           reinterpret_cast<caddr_t>(&argument), xdrRoutine(xdr_fo_file_ownership_result_t),
                           reinterpret_cast<caddr_t>(&ownership), within));
    return replied ? std::optional(ownership) : std::nullopt;
}

std::optional<int> PeerClient::finishrcpIt(std::string work, std::string source, std::string destination) {
    return ask<int>(kestproc_finish_rcpit_1, work.data(), source.data(), destination.data());
}

std::optional<int> PeerClient::finishBackupSC(std::string archive) {
    return ask<int>(kestproc_finish_backupsc_1, archive.data());
}
