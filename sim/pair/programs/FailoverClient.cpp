// Runs on a controller and makes the calls of ./pair on its failover daemon. It answers in lines of a
// heading, a tab and a value, and tells a refusal in words on standard error.

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include <libKEST/FailoverMgrProxy.h>
#include <libQELMsg/Messages.h>
#include <libQOZ/DoorServer.h>
#include <sim/pair/rig/Headings.h>

namespace {

using namespace sim::heading;

// The output is read by heading, so each result takes exactly one line.
template <class Value>
void print(const char* heading, const Value& value) {
    std::cout << heading << '\t' << value << '\n';
}

std::string kilobytes(unsigned long available, unsigned long threshold) {
    // Two zeros mean that no measurement was made. Otherwise 500 available against a threshold of
    // 800 gives "500 KB" and the shortage mark, while equal values give no mark.
    if (available == 0 && threshold == 0) return NOT_TESTED;
    return std::to_string(available) + " KB" + (available < threshold ? std::string(" ") + SHORTAGE : "");
}

template <class Entries, class Predicate>
std::string shareOf(const Entries& entries, Predicate good, const std::string& what) {
    // No entries means not tested, which "0 of 0" would hide. Three good ones among four give "3
    // of 4 good".
    if (entries.empty()) return NOT_TESTED;
    return std::to_string(std::ranges::count_if(entries, good)) + " of " + std::to_string(entries.size()) +
           " " + what;
}

void printTests(const fmshare::FOSCStatusEntry& sc) {
    const auto isUp = [](const MANCommunityEntry& community) {
        return community.groupStatus == qel::XNET_UP;
    };
    const auto passes = [](const fmshare::FOCBusStatusEntry& path) { return path.result == qel::PASS; };
    // Only the first disk is shown. Calling front() on an empty list is undefined, so a default
    // entry takes its place.
    const fmshare::FODiskStatusEntry disk =
        sc.disks->empty() ? fmshare::FODiskStatusEntry() : sc.disks->front();

    print(I2_NETWORK, sc.i2NetResult);
    print(EXTERNAL_NETWORK, shareOf(*sc.communities, isUp, "up"));
    print(CONSOLE_BUS, shareOf(*sc.consoleBus, passes, "good"));
    print(CLOCK, sc.clockResult);
    print(DISK, kilobytes(disk.available, disk.threshold));
    print(MEMORY, kilobytes(sc.memory->available, sc.memory->threshold));
}

// Each public method is one call of the program. It prints its results and throws through require
// when the daemon refuses, so lines printed before a refusal remain in the output.
class Client {
public:
    void role() {
        qel::RoleType role = qel::UNKNOWN_ROLE;
        require(daemon.getRole(role, reason));
        switch (role) {
            case qel::MAIN: print(ROLE, "MAIN"); break;
            case qel::SPARE: print(ROLE, "SPARE"); break;
            case qel::BECOMING_MAIN: print(ROLE, BECOMING_MAIN); break;
            default: print(ROLE, "UNKNOWN"); break;
        }
    }

    void state() {
        // Asked first, so a daemon that refuses even this stops the call before the failover state
        // is requested.
        role();
        qel::YesNo activated = qel::NO;
        qel::YesNo enabled = qel::NO;
        require(daemon.getFailoverState(activated, enabled, reason));
        print(ACTIVATED, activated == qel::YES ? "yes" : "no");
        print(ENABLED, enabled == qel::YES ? "yes" : "no");
        // The tests do not run while failover is deactivated, and what is not tested counts as a fault.
        if (activated == qel::YES) print(FAULTS, disablingFaults());
    }

    // The daemon asks its peer as well, which takes long when that is frozen.
    void health() {
        std::list<fmshare::FOSCStatusEntry>* controllers = nullptr;
        std::list<fmshare::FOHASRAMStatusEntry>* srams = nullptr;
        qel::YesNo phaseLocked = qel::NO;
        const QELCLIErrCode status = daemon.getFOStatus(controllers, phaseLocked, srams, reason);
        // Both lists are taken over before the status is checked, because require may throw and
        // they would then leak. The controllers go back through the library's own release
        // function, the SRAM list through delete.
        const std::shared_ptr<void> releaseControllers(controllers, fmshare::releaseFOStatus);
        const std::unique_ptr<std::list<fmshare::FOHASRAMStatusEntry>> releaseSrams(srams);
        require(status);

        // This controller's entry comes first. The list may be empty, and then only the SRAM line
        // is printed.
        if (!controllers->empty()) printTests(controllers->front());
        // The second entry is the other controller's, with the result of its clock as this one tests it.
        if (controllers->size() > 1) print(PEER_CLOCK, controllers->back().clockResult);
        print(HA_SRAM, shareOf(
                           *srams, [](const auto& ram) { return ram.result == qel::PASS; }, "good"));
    }

    void activate() { require(daemon.activateFailover(reason)); }
    void deactivate() { require(daemon.deactivateFailover(reason)); }
    void failover() { require(daemon.forceFailover(reason)); }

private:
    std::string disablingFaults() {
        std::list<fmshare::FOFaultType> faults;
        daemon.getFODisablingFaultList(faults, reason);
        std::ostringstream text;
        // Comparing addresses finds the first fault, which gets no comma before it, even if two
        // faults have equal values. An empty list gives an empty text.
        for (const auto& fault : faults) text << (&fault == &faults.front() ? "" : ", ") << fault;
        return text.str();
    }

    void require(QELCLIErrCode status) {
        // The text is made at once, while reason still holds what the failed call left there.
        if (status != CLI_SUCCESS) throw std::runtime_error(inWords(status));
    }

    std::string inWords(QELCLIErrCode status) {
        // The order matters: the status is judged before the reason, and the specific reasons
        // before the general texts at the end.
        if (status == CLI_NOT_READY) return "the controller is not the MAIN, or its daemon is not running";
        if (status == CLI_FAILOVER_NOT_ACTIVATED || reason == FAILOVER_IS_OFF)
            return "failover is deactivated";
        // Asks the daemon again for the faults. That call may overwrite reason, which is no longer
        // needed by then.
        if (reason == FAILOVER_IS_DISABLED) return "failover is disabled: " + disablingFaults();
        if (reason == RPC_CLIENT_CREATE_FAILED) return "the other controller cannot be reached";
        if (reason == TAKEOVER_RPC_METHOD_CALL_FAILED) return "the other controller did not take over";
        // Zero is the starting value of reason, so finding it here means that the daemon gave no
        // reason of its own.
        if (reason == 0) return "the daemon did not answer";
        return "the daemon failed with message " + std::to_string(reason) + "; see the controller's log";
    }

    FailoverMgrProxy daemon;
    // Filled by the calls to the daemon and read by inWords. Every method has to pass it along, or
    // a refusal would be put into the wrong words.
    int reason = 0;
};

// The argument must match a name exactly. A new call needs only a method without parameters and an
// entry here, as main looks up both the check and the call in this map.
const std::map<std::string, void (Client::*)()> CALLS{
    {"role", &Client::role},         {"state", &Client::state},           {"health", &Client::health},
    {"activate", &Client::activate}, {"deactivate", &Client::deactivate}, {"failover", &Client::failover},
};

}  // namespace

int main(int argc, char** argv) {
    try {
        // Checked before the door, so a mistyped call gets the usage text even when no daemon
        // runs.
        if (argc != 2 || !CALLS.contains(argv[1])) throw std::runtime_error("usage: failover-client CALL");
        // The proxy would wait for it, for more than an hour.
        if (DoorServer::doorStatus(KEST_DOOR) != Status::AlreadyServed)
            throw std::runtime_error("the daemon is not running");
        // Created only after the door was found to be served, because the proxy is what would
        // wait.
        Client client;
        (client.*CALLS.at(argv[1]))();
        return EXIT_SUCCESS;
    } catch (const std::runtime_error& refusal) {
        // Goes to standard error without a newline. The exit status tells a caller whether the
        // call succeeded, as some results may already be printed.
        std::cerr << refusal.what();
    } catch (int) {
        // A thrown int is no std::exception and carries no text, so it needs a handler and words
        // of its own.
        std::cerr << "the daemon cannot be reached";
    }
    return EXIT_FAILURE;
}
