#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rpc/Admission.h"
#include "rpc/PeerClient.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"

using testing::ElementsAreArray;

namespace {

template <class Record>
std::vector<std::uint32_t> wordsOf(bool_t (*routine)(XDR*, Record*), Record record) {
    std::vector<std::uint32_t> words(256);
    XDR stream;
    xdrmem_create(&stream, reinterpret_cast<char*>(words.data()), words.size() * 4, XDR_ENCODE);
    EXPECT_TRUE(routine(&stream, &record));
    words.resize(xdr_getpos(&stream) / 4);
    for (auto& word : words) word = ntohl(word);
    return words;
}

char* text(const char* literal) { return const_cast<char*>(literal); }

TEST(RpcRecords, MatchTheirLiteralBytes) {
    SysStatusRPCType status{.testResults = 0xff,
                            .clocksPhaseLocked = 1,
                            .boardPowerMask = 2,
                            .failoverActivationState = 3,
                            .failoverOpState = 4,
                            .allQELDaemonsRunning = 5,
                            .localClockTest = 6,
                            .remoteClockTest = 7,
                            .clockDevice = 8,
                            .clockFrequency = 9,
                            .rtcSeconds = -2};
    EXPECT_THAT(wordsOf(xdr_systemstatus_rsp, status),
                ElementsAreArray<std::uint32_t>({0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xfffffffe}));

    EXPECT_THAT(wordsOf(xdr_fo_file_ownership_result, {.status = 1, .uid = 2, .gid = 3}),
                ElementsAreArray({1, 2, 3}));
    EXPECT_THAT(wordsOf(xdr_kestproc_finish_rcpit_1_argument, {text("w"), text("src"), text("")}),
                ElementsAreArray({1, 0x77000000, 3, 0x73726300, 0}));
}

TEST(RpcRecords, FailoverStatusMatchesItsLiteralBytesWithAndWithoutItsOptionalParts) {
    fo_status status{};
    status.fo_sc_hostname = text("sc0");
    status.fo_role = 2;
    status.fo_i2_net_result = 3;
    status.fo_daemons_running = 1;
    EXPECT_THAT(wordsOf(xdr_fo_status, status), ElementsAreArray({3, 0x73633000, 2, 0, 0, 0, 3, 0, 1}));

    fo_disk_status_entry disk{.device = text("/"), .threshold = 10, .available = 11};
    fo_memory_status_entry memory{.threshold = 12, .available = 13};
    fo_comm_if_entry interface {
        .value0 = 14, .text1 = text("a"), .text2 = text("b"), .text3 = text("c"), .status = 15, .logical = 1,
        .flag2 = 0
    };
    fo_comm_if_list_t interfaces{1, &interface};
    fo_comm_status_entry community{.name = text("C"), .groupStatus = 16, .interfaces = &interfaces};
    fo_cbus_status_entry path{.name = text("EX10"), .result = 17};
    fo_disk_status_t disks{1, &disk};
    fo_comm_status_t communities{1, &community};
    fo_cbus_status_t paths{1, &path};
    status.fo_disks = &disks;
    status.fo_available_memory = &memory;
    status.fo_communities = &communities;
    status.fo_cbus_paths = &paths;
    // clang-format off
    EXPECT_THAT(wordsOf(xdr_fo_status, status), ElementsAreArray({
        3, 0x73633000, 2,
        1, 1, 1, 0x2f000000, 10, 11,
        1, 12, 13,
        1, 1, 1, 0x43000000, 16, 1, 1, 14, 1, 0x61000000, 1, 0x62000000, 1, 0x63000000, 15, 1, 0,
        3,
        1, 1, 4, 0x45583130, 17,
        1}));
    // clang-format on
}

// In a network of the test's own, with the loopback up.
void ownNetwork() {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    const qel::UniqueFd any(socket(AF_INET, SOCK_STREAM, 0));
    ifreq loopback{.ifr_ifrn = {"lo"}, .ifr_ifru = {.ifru_flags = IFF_UP}};
    ASSERT_EQ(ioctl(any.get(), SIOCSIFFLAGS, &loopback), 0);
}

// Answers every call on one port, one connection at a time, with the same words after the reply's header.
class Responder {
public:
    Responder(in_port_t port, std::vector<std::uint32_t> result)
        : listener(socket(AF_INET, SOCK_STREAM, 0)), result(std::move(result)) {
        const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}, {}};
        EXPECT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener.get(), 8), 0);
        serving = std::jthread([this](const std::stop_token& stop) { serve(stop); });
    }

    // Keeps taking connections, and reading, but answers nothing.
    void fallSilent() { silent = true; }
    void answer(std::vector<std::uint32_t> words) {
        const std::scoped_lock guard(mutex);
        result = std::move(words);
        silent = false;
    }
    int calls() const { return answered; }

private:
    void serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd arriving{listener.get(), POLLIN, 0};
            if (poll(&arriving, 1, 50) != 1) continue;
            const qel::UniqueFd connection(accept(listener.get(), nullptr, nullptr));
            // Each request arrives whole, and the next only after the reply.
            std::array<std::uint32_t, 256> request{};
            while (read(connection.get(), request.data(), sizeof request) >= 12) {
                if (!silent) reply(connection.get(), request[1]);
            }
        }
    }

    // The record mark, the call's id, REPLY, MSG_ACCEPTED, an empty verifier, SUCCESS, the result.
    void reply(int connection, std::uint32_t call) {
        std::vector<std::uint32_t> words{0, call, htonl(1), 0, 0, 0, 0};
        {
            const std::scoped_lock guard(mutex);
            for (std::uint32_t word : result) words.push_back(htonl(word));
        }
        words[0] = htonl(0x80000000U | static_cast<std::uint32_t>((words.size() - 1) * 4));
        // Counted first: the caller may have read the reply and asked for the count before this thread runs
        // on.
        ++answered;
        EXPECT_GT(write(connection, words.data(), words.size() * 4), 0);
    }

    qel::UniqueFd listener;
    std::mutex mutex;
    std::vector<std::uint32_t> result;
    std::atomic<bool> silent = false;
    std::atomic<int> answered = 0;
    std::jthread serving;
};

constexpr in_port_t PORT_MAPPER = 111;
const std::vector<std::uint32_t> STATUS{0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The peer's port mapper serves one request at a time, and anybody may keep it busy.
TEST(PeerClient, AsksThePortMapperOnlyUntilItHasFoundTheProgram) {
    ownNetwork();
    constexpr in_port_t FIRST = 700;
    constexpr in_port_t SECOND = 701;
    Responder portMapper(PORT_MAPPER, {FIRST});
    std::optional<Responder> daemon(std::in_place, FIRST, STATUS);
    const timeval timeout{.tv_sec = 1, .tv_usec = 0};
    EXPECT_TRUE(PeerClient("127.0.0.1", timeout).systemStatus());

    portMapper.fallSilent();
    for (int call = 0; call < 3; ++call) EXPECT_TRUE(PeerClient("127.0.0.1", timeout).systemStatus()) << call;
    EXPECT_EQ(portMapper.calls(), 1);

    // The peer's daemon has started again, on another port.
    daemon.reset();
    const Responder moved(SECOND, STATUS);
    EXPECT_FALSE(PeerClient("127.0.0.1", timeout)) << "the port mapper is still silent";
    portMapper.answer({SECOND});
    EXPECT_TRUE(PeerClient("127.0.0.1", timeout).systemStatus());
    EXPECT_TRUE(PeerClient("127.0.0.1", timeout).systemStatus());
    EXPECT_EQ(portMapper.calls(), 2);
}

// Its kernel still takes connections, so only an answer tells that anybody runs there.
TEST(PeerClient, IsNotMadeInTimeForAPeerWhoseProcessesAreStopped) {
    ownNetwork();
    constexpr in_port_t PORT = 700;
    Responder portMapper(PORT_MAPPER, {PORT});
    Responder daemon(PORT, STATUS);
    const timeval timeout{.tv_sec = 1, .tv_usec = 0};
    ASSERT_TRUE(PeerClient("127.0.0.1", timeout).systemStatus());

    // Busy with a long call of another, while the port mapper still answers.
    daemon.fallSilent();
    EXPECT_TRUE(PeerClient("127.0.0.1", timeout));

    portMapper.fallSilent();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PeerClient("127.0.0.1", timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A client that waits for the library's or the kernel's own time-outs runs this into the test's limit.
TEST(PeerClient, GivesUpOnAPeerThatIsSilent) {
    ownNetwork();
    const qel::UniqueFd portMapper(socket(AF_INET, SOCK_STREAM, 0));
    const timeval timeout{.tv_sec = 0, .tv_usec = 20000};
    EXPECT_FALSE(PeerClient("127.0.0.1", timeout)) << "nobody listens";

    // The first connection is taken and never answered, as by a frozen peer. That fills the backlog, and
    // the packets of all later ones are dropped, as by a dead peer.
    const sockaddr_in address{AF_INET, htons(111), {htonl(INADDR_LOOPBACK)}, {}};
    ASSERT_EQ(bind(portMapper.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(portMapper.get(), 0), 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        PeerClient peer("127.0.0.1", timeout);
        EXPECT_FALSE(peer);
        EXPECT_FALSE(peer.systemStatus());
    }
}

// A connection from a privileged port of the loopback address, as root of the peer would make it.
qel::UniqueFd connectAsRoot(const sockaddr_in& server) {
    qel::UniqueFd stream(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(bindresvport(stream.get(), nullptr), 0);
    EXPECT_EQ(connect(stream.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    return stream;
}

void answerNullCalls(svc_req* /*request*/, SVCXPRT* transport) {
    svc_sendreply(transport, xdrRoutine(xdr_void), nullptr);
}

// Once it has taken every connection waiting for it and waits for more, or has ended.
bool isIdle(const test::ChildProcess& server, int listener) {
    tcp_info queue{};  // Of a listener, tcpi_unacked is the number of connections not yet taken.
    socklen_t size = sizeof queue;
    getsockopt(listener, IPPROTO_TCP, TCP_INFO, &queue, &size);
    siginfo_t ended{};
    waitid(P_PID, server.pid(), &ended, WEXITED | WNOHANG | WNOWAIT);
    std::ifstream call("/proc/" + std::to_string(server.pid()) + "/syscall");
    std::string waitingIn;
    call >> waitingIn;
    return ended.si_pid != 0 || (queue.tcpi_unacked == 0 && waitingIn == std::to_string(SYS_poll));
}

std::size_t socketsOf(pid_t process) {
    std::error_code none;
    const std::filesystem::directory_iterator links("/proc/" + std::to_string(process) + "/fd", none);
    return std::ranges::count_if(links, [](const auto& link) {
        return std::filesystem::read_symlink(link.path()).string().starts_with("socket:");
    });
}

// The peer resets each of its connections once it is done, and gives up on this controller while it is
// stopped: those connections wait in the listener's queue, already reset, and the library's transport of
// one has no caller's address. The server then still serves, and holds none of them.
TEST(RpcServer, ServesOnAfterConnectionsThatThePeerResetBeforeTheyWereTaken) {
    ownNetwork();
    const sockaddr_in address{AF_INET, htons(700), {htonl(INADDR_LOOPBACK)}, {}};
    const qel::UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.get(), 8), 0);
    for (int connection = 0; connection < 3; ++connection) {
        const qel::UniqueFd given = connectAsRoot(address);
        const linger reset{.l_onoff = 1, .l_linger = 0};
        setsockopt(given.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }

    test::ChildProcess server([&] {
        SVCXPRT* rendezvous = svc_vc_create(listener.get(), 0, 0);
        if (rendezvous != nullptr &&
            svc_reg(rendezvous, kestRPCProgId, KESTRPC_VERSION, answerNullCalls, nullptr))
            serveConnections(listener.get(), "127.0.0.1");
        return 1;
    });
    ASSERT_TRUE(test::eventually([&] { return isIdle(server, listener.get()); }));

    const qel::UniqueFd caller = connectAsRoot(address);
    const netbuf to{
        .maxlen = sizeof address, .len = sizeof address, .buf = const_cast<sockaddr_in*>(&address)};
    CLIENT* client = clnt_vc_create(caller.get(), &to, kestRPCProgId, KESTRPC_VERSION, 0, 0);
    ASSERT_NE(client, nullptr);
    const timeval within{.tv_sec = 2, .tv_usec = 0};
    EXPECT_EQ(
        clnt_call(client, NULLPROC, xdrRoutine(xdr_void), nullptr, xdrRoutine(xdr_void), nullptr, within),
        RPC_SUCCESS);
    clnt_destroy(client);
    EXPECT_EQ(socketsOf(server.pid()), 2U) << "the listener and the caller's connection";
    server.kill();
    EXPECT_EQ(server.wait(), -SIGKILL) << "it ended by itself";
}

}  // namespace
