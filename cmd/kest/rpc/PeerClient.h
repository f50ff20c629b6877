#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <memory>
#include <optional>
#include <string>

#include <platform/base/Types.h>
#include <platform/os/UniqueFd.h>

#include "rpc/Xdr.h"

class KESTConfig;

// A connection to the daemon on the other controller, for one thread and one operation.
//
// Making it takes no longer than FAILOVER_RPC_TIMEOUT, however dead the peer is, and a call waits at most
// 25 s, or about 2 s once the peer has lost its power; neither is a cancellation point. It calls from a
// privileged port, which it does not hold once it is destroyed. A call that fails gives nothing (or false),
// as does every call of a client that could not connect. Nothing is logged here. The program is looked
// for where it was last found, for all clients of the process together, and at first at PROGRAM_PORT; the
// peer's port mapper is asked only when it is not there or does not answer a null call at once.
class PeerClient {
public:
    explicit PeerClient(const KESTConfig& config);
    PeerClient(const char* address, const timeval& timeout);

    // Whether the peer was reached.
    explicit operator bool() const { return connection.client != nullptr; }

    std::optional<SysStatusRPCType> systemStatus();
    bool foStatus(OwnedFOStatus& status);
    std::optional<std::string> qelVersion();
    std::optional<bool> isCSBCurrentlyOff(unsigned board);
    std::optional<bool> isEXBCurrentlyOff(unsigned board);

    bool setFOActivationState(qel::OnOff state);
    bool startTakeoverTimer();
    std::optional<int> takeover(std::string reason);

    // Halts the peer, so an answer hardly ever comes.
    bool syncFileSystems();

    // The modification time in seconds; 0 if the peer cannot examine the file.
    std::optional<long> fileStatus(std::string path);

    // About a file that it cannot examine the peer stays silent, and the call runs into its time-out.
    std::optional<fo_file_ownership_result> fileOwnership(std::string path);

    // The same question, for one who cannot wait that long: nothing once `within` has passed.
    std::optional<fo_file_ownership_result> fileOwnership(std::string path, const timeval& within);

    std::optional<int> finishrcpIt(std::string work, std::string source, std::string destination);
    std::optional<int> finishBackupSC(std::string archive);

    struct Connection {
        struct Destroy {
            void operator()(CLIENT* handle) const { clnt_destroy(handle); }
        };

        qel::UniqueFd socket;
        std::unique_ptr<CLIENT, Destroy> client;
        in_addr host{};
        in_port_t port = 0;
    };

private:
    bool answered(clnt_stat status) const;

    template <class Stub, class... Arguments>
    bool succeeds(Stub stub, Arguments... arguments);

    template <class Result, class Stub, class... Arguments>
    std::optional<Result> ask(Stub stub, Arguments... arguments);

    Connection connection;
};
