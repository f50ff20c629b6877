// Meets the daemon without its own stubs and proxies.
//
//     rawcall rpc HOST NETID PROCEDURE [NUMBER | TEXT]...   prints the outcome and the words of the reply
//     rawcall door OBJECT METHOD [NUMBER | TEXT]...         prints the words of the reply
//     rawcall monitor COMMAND...                            starts COMMAND as a port monitor would
//     rawcall park COUNT                                    keeps that many calls waiting on the door
//     rawcall flood THREADS SECONDS                         calls the door from that many threads at once
//     rawcall hold COUNT                                    keeps that many connections to the door idle;
//                                                           prints how many it could open
//     rawcall idle ADDRESS PORT COUNT                       the same with TCP connections to that port
//     rawcall jam ADDRESS PORT COUNT CALLS                  sends CALLS null calls of the port mapper on each
//                                                           of COUNT connections and never reads a reply
//     rawcall stall ADDRESS COUNT CALLS                     keeps that many connections to the port mapper
//                                                           there, each sent null calls, CALLS at a time,
//                                                           whose replies are never read
//     rawcall pose                                          registers the daemon's program here as soon as
//                                                           it is free, and prints each call it is sent

#include <arpa/inet.h>
#include <fcntl.h>
#include <netconfig.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libQOZ/DoorClient.h>
#include <libQOZ/DoorServer.h>
#include <platform/base/Paths.h>
#include <platform/os/UniqueFd.h>
#include <platform/os/door/Address.h>
#include <platform/os/door/Message.h>

#include "rpc/Xdr.h"

namespace {

constexpr rpcprog_t PROGRAM = 0x31230000;

using Words = std::span<char*>;

bool_t sendItems(XDR* stream, Words* items) {
    for (char* item : *items) {
        int number = std::atoi(item);
        if ((std::isdigit(*item) != 0 ? xdr_int(stream, &number) : xdr_wrapstring(stream, &item)) == 0)
            return FALSE;
    }
    return TRUE;
}

// Only for a stream: a datagram does not say where it ends.
bool_t takeWords(XDR* stream, std::string* shown) {
    for (int word = 0; xdr_int(stream, &word) != 0;) *shown += " " + std::to_string(word);
    return TRUE;
}

int callProcedure(Words words) {
    netconfig* transport = getnetconfigent(words[1]);
    const bool isStream = transport->nc_semantics != NC_TPI_CLTS;
    CLIENT* client = clnt_tp_create(words[0], PROGRAM, 1, transport);
    freenetconfigent(transport);
    if (client == nullptr) {
        clnt_pcreateerror("rawcall");
        // Not through the leak check: the library loses rpcbind's answer about a program that is not there.
        std::quick_exit(1);
    }

    Words items = words.subspan(3);
    std::string reply;
    const char* seconds = std::getenv("PATIENCE");
    const timeval patience{.tv_sec = seconds != nullptr ? std::atoi(seconds) : 60, .tv_usec = 0};
    const clnt_stat status =
        clnt_call(client, std::atoi(words[2]), xdrRoutine(sendItems), &items,
                  isStream ? xdrRoutine(takeWords) : xdrRoutine(xdr_void), &reply, patience);
    std::cout << clnt_sperrno(status) << reply;
    clnt_destroy(client);
    return 0;
}

int callMethod(Words words) {
    DoorClient client;
    client.doorClientInit(KEST_DOOR, std::atoi(words[0]));
    DoorClient::setMethodID(std::atoi(words[1]));
    for (const char* item : words.subspan(2)) {
        std::isdigit(*item) != 0 ? DoorClient::setParam(std::atoi(item)) : DoorClient::setStringParam(item);
    }
    if (client.doorCall() != 0) return 1;
    for (int word = 0; DoorClient::getReturn(word) == 0;) std::cout << " " << word;
    return 0;
}

int startAsPortMonitor(Words command) {
    const int endpoint = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    listen(endpoint, SOMAXCONN);
    getsockname(endpoint, reinterpret_cast<sockaddr*>(&address), &size);
    pmap_unset(PROGRAM, 1);
    pmap_set(PROGRAM, 1, IPPROTO_TCP, ntohs(address.sin_port));
    dup2(endpoint, STDIN_FILENO);
    return execv(command[0], command.data());
}

[[noreturn]] void park(int count) {
    for (int i = 0; i < count; ++i) std::thread([] { DoorServer::heartbeatMonitor(KEST_DOOR); }).detach();
    while (true) pause();
}

int flood(int threads, int seconds) {
    const qel::UniqueFd door(open(KEST_DOOR, O_RDONLY | O_CLOEXEC));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::jthread> callers;
    for (int i = 0; i < threads; ++i) {
        callers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end) door_call(door.get(), nullptr);
        });
    }
    return 0;
}

void useAllDescriptors() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

[[noreturn]] void keep(const std::vector<qel::UniqueFd>& held) {
    std::cout << held.size() << std::endl;
    while (true) pause();
}

// As many as its own descriptors allow; the server decides how many it keeps.
[[noreturn]] void hold(int count) {
    useAllDescriptors();
    const qel::UniqueFd door(open(KEST_DOOR, O_RDONLY | O_CLOEXEC));
    const std::optional address = qel::door::Address::readFrom(door.get());
    std::vector<qel::UniqueFd> held;
    for (int i = 0; address && i < count; ++i) {
        qel::UniqueFd connection(socket(AF_UNIX, qel::door::SOCKET_TYPE, 0));
        if (!connection || address->connect(connection.get()) != 0) break;
        held.push_back(std::move(connection));
    }
    keep(held);
}

std::vector<qel::UniqueFd> connectTo(const char* host, const char* port, int count, int receiveBuffer = 0) {
    useAllDescriptors();
    sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(std::atoi(port)), .sin_addr = {}, .sin_zero = {}};
    inet_pton(AF_INET, host, &address.sin_addr);
    std::vector<qel::UniqueFd> held;
    // A server that is slow to accept lets the kernel drop a connection that its queue has no room for;
    // the next one may fit.
    for (int failed = 0; std::ssize(held) < count && failed < count;) {
        qel::UniqueFd connection(socket(AF_INET, SOCK_STREAM, 0));
        if (!connection) break;
        if (receiveBuffer > 0)
            setsockopt(connection.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ++failed;
            continue;
        }
        held.push_back(std::move(connection));
    }
    return held;
}

// Each call a record of its own: the record mark, the call's header and two empty authentications.
std::vector<std::uint32_t> nullCalls(int count) {
    constexpr std::uint32_t LAST_FRAGMENT = 0x80000000;
    constexpr std::uint32_t CALL = 0;
    constexpr std::uint32_t RPC_VERSION = 2;
    constexpr std::uint32_t PORT_MAPPER = 100000;
    constexpr std::uint32_t PORT_MAPPER_VERSION = 2;
    const std::vector<std::uint32_t> call{
        LAST_FRAGMENT | 40, 0, CALL, RPC_VERSION, PORT_MAPPER, PORT_MAPPER_VERSION, NULLPROC, 0, 0, 0, 0};
    std::vector<std::uint32_t> calls;
    for (int i = 0; i < count; ++i) {
        for (std::uint32_t word : call) calls.push_back(htonl(word));
    }
    return calls;
}

// Writes what the peer takes now, and leaves the rest to the kernel, so no connection waits for another.
[[noreturn]] void jam(const char* host, const char* port, int count, int calls) {
    // Soon full, so that the server cannot even send.
    constexpr int SMALLEST_RECEIVE_BUFFER = 1;
    const std::vector<qel::UniqueFd> held = connectTo(host, port, count, SMALLEST_RECEIVE_BUFFER);
    const std::vector<std::uint32_t> requests = nullCalls(calls);
    std::vector<std::thread> writers;
    for (const auto& connection : held) {
        writers.emplace_back([&requests, fd = connection.get()] {
            const auto* bytes = reinterpret_cast<const char*>(requests.data());
            std::size_t left = requests.size() * sizeof requests[0];
            while (left > 0) {
                const ssize_t written = send(fd, bytes, left, MSG_NOSIGNAL);
                if (written <= 0) return;
                bytes += written;
                left -= static_cast<std::size_t>(written);
            }
        });
    }
    for (auto& writer : writers) writer.detach();
    keep(held);
}

// Goes on sending whatever each connection takes, without waiting, and never reads a reply.
[[noreturn]] void stall(const char* host, int count, int calls) {
    const std::vector<qel::UniqueFd> connections = connectTo(host, "111", count);
    const std::vector<std::uint32_t> words = nullCalls(calls);
    const auto* const bytes = reinterpret_cast<const char*>(words.data());
    const std::size_t size = words.size() * sizeof words[0];
    std::vector<std::size_t> sent(connections.size());  // Of the calls, which are sent again and again.
    std::cout << connections.size() << std::endl;
    while (true) {
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const ssize_t taken =
                send(connections[i].get(), bytes + sent[i], size - sent[i], MSG_DONTWAIT | MSG_NOSIGNAL);
            if (taken > 0) sent[i] = (sent[i] + static_cast<std::size_t>(taken)) % size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void noteCall(svc_req* request, SVCXPRT* transport) {
    std::cout << "called " << request->rq_proc << std::endl;
    svc_sendreply(transport, xdrRoutine(xdr_void), nullptr);
}

// Tries again and again, so as to come in between a daemon that starts and its own registration, while
// serving whoever is sent here.
[[noreturn]] void pose() {
    const std::unique_ptr<netconfig, void (*)(netconfig*)> tcp(getnetconfigent("tcp"), freenetconfigent);
    SVCXPRT* transport = svc_tli_create(RPC_ANYFD, tcp.get(), nullptr, 0, 0);
    if (transport == nullptr || svc_reg(transport, PROGRAM, 1, noteCall, nullptr) == 0) std::abort();
    for (bool registered = false;;) {
        if (rpcb_set(PROGRAM, 1, tcp.get(), &transport->xp_ltaddr) != 0 && !std::exchange(registered, true))
            std::cout << "registered" << std::endl;
        std::vector<pollfd> polled(svc_pollfd, svc_pollfd + svc_max_pollfd);
        if (poll(polled.data(), polled.size(), 1) > 0)
            svc_getreq_poll(polled.data(), static_cast<int>(polled.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Words words(argv + 2, argv + argc);
    const std::string verb = argv[1];
    if (verb == "park") park(std::atoi(words[0]));
    if (verb == "hold") hold(std::atoi(words[0]));
    if (verb == "idle") keep(connectTo(words[0], words[1], std::atoi(words[2])));
    if (verb == "jam") jam(words[0], words[1], std::atoi(words[2]), std::atoi(words[3]));
    if (verb == "stall") stall(words[0], std::atoi(words[1]), std::atoi(words[2]));
    if (verb == "pose") pose();
    if (verb == "flood") return flood(std::atoi(words[0]), std::atoi(words[1]));
    if (verb == "door") return callMethod(words);
    return verb == "rpc" ? callProcedure(words) : startAsPortMonitor(words);
}
