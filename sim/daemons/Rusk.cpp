/*
 * Looks after the floating external address of this controller and answers calls about the
 * network: raise or drop the address, journal a role, give the controllers' internal addresses and
 * describe the external interfaces. The address exists as the alias ext:1 in the kernel, which
 * FloatingInterface asks anew each time instead of remembering it. The objects of the domains only
 * answer with success and empty data.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cstring>
#include <mutex>

#include <libRUSK/MANIfEntry.h>
#include <libRUSK/RuskProtocol.h>
#include <platform/base/Paths.h>

#include "daemons/Daemons.h"
#include "daemons/common/DaemonDoor.h"

namespace sim {
namespace {

constexpr std::array I2_ADDRESSES{"10.2.0.1", "10.2.0.2"};

constexpr const char* COMMUNITY = "C1";
constexpr std::string_view EXTERNAL_LINK = "ext";
constexpr std::array EXTERNAL_ADDRESSES{"10.1.0.1", "10.1.0.2"};
constexpr std::string_view FLOATING_INTERFACE = "ext:1";
constexpr const char* FLOATING_ADDRESS = "10.1.0.100";
constexpr const char* FLOATING_NETMASK = "255.255.255.0";

// The kernel holds the only record of it, so it outlives a restart of this daemon.
class FloatingInterface {
public:
    explicit FloatingInterface(Host controller) : host(controller) {}

    // The query fails if the alias does not exist, so any error counts as down.
    bool isUp() const { return control(SIOCGIFADDR) == 0; }

    // 0 or errno. Asking for what is already so succeeds.
    int set(bool up) {
        // Without the lock, two calls at once could both see the old state, and both change and
        // journal it.
        const std::scoped_lock lock(mutex);
        if (isUp() == up) return 0;
        const int rc = up ? add() : remove();
        // Journaled only after a change that succeeded; a request for the present state has
        // already returned.
        if (rc == 0) host.record(up ? "rusk floating up" : "rusk floating down");
        return rc;
    }

private:
    int add() const {
        const int rc = control(SIOCSIFADDR, FLOATING_ADDRESS);
        return rc != 0 ? rc : control(SIOCSIFNETMASK, FLOATING_NETMASK);
    }

    // An alias that is given no flags, and so is not up, is deleted.
    int remove() const { return control(SIOCSIFFLAGS); }

    int control(unsigned long operation, const char* address = nullptr) const {
        ifreq request{};
        // The request starts zeroed, so leaving out the last byte keeps the name terminated.
        FLOATING_INTERFACE.copy(request.ifr_name, IFNAMSIZ - 1);
        // Without an address the rest of the request stays zero. For SIOCSIFFLAGS that means no
        // flags, on which remove() relies.
        if (address != nullptr) {
            sockaddr_in value{};
            value.sin_family = AF_INET;
            inet_pton(AF_INET, address, &value.sin_addr);
            std::memcpy(&request.ifr_addr, &value, sizeof value);
        }
        return ioctl(kernel.get(), operation, &request) == 0 ? 0 : errno;
    }

    Host host;
    // Carries no traffic; the interface ioctls just need some socket to be called on.
    qel::UniqueFd kernel{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    std::mutex mutex;
};

MANIfEntry describeInterface(std::string_view name, std::string_view address, qel::QELXNetStatus status) {
    MANIfEntry entry{};
    // Both copies stop one byte short of the field, and the zeroed entry supplies the terminator,
    // so text that is too long is cut.
    name.copy(entry.text1, sizeof entry.text1 - 1);
    address.copy(entry.text3, sizeof entry.text3 - 1);
    entry.status = status;
    entry.logical = name == FLOATING_INTERFACE;
    return entry;
}

void replyWithCommunities(Host host, bool floating) {
    const auto link = host.controller().has(Fault::ExternalNet) ? qel::XNET_DOWN : qel::XNET_UP;
    // A broken external net shows on both interfaces: with the floating address up, both are
    // XNET_DOWN. While it is not up, the second is XNET_INACTIVE whatever the link does.
    const std::array interfaces{
        describeInterface(EXTERNAL_LINK, EXTERNAL_ADDRESSES.at(host.sc), link),
        describeInterface(FLOATING_INTERFACE, FLOATING_ADDRESS, floating ? link : qel::XNET_INACTIVE),
    };
    constexpr int COMMUNITIES = 1;
    // The reply has no field names, so the order is the format: status, number of communities,
    // then the community's name, its link state, the number of interfaces, the size of one entry
    // and the entries themselves.
    qel::ReplyWriter::put(Status::Ok, COMMUNITIES);
    DoorService::setStringReturn(COMMUNITY);
    qel::ReplyWriter::put(link, int{interfaces.size()}, int{sizeof(MANIfEntry)}, interfaces);
}

int recordRole(Host host, qel::RoleType role) {
    // Host::recordRole uses the role as an index and throws if it is out of range, so a bad number
    // from a caller has to be turned away here.
    if (role < qel::BECOMING_MAIN || role > qel::SPARE) return Status::BadArgument;
    host.recordRole("rusk", role);
    return 0;
}

// The domains of this machine have no network of their own.
void addDomain(DoorObject& domain) {
    domain.on(RuskMethod::GetNetworkInfo, [](manc_s& /*zeros*/) { return 0; });
    domain.on(RuskMethod::GetSkipErrFlag, [] { return 0; });
    domain.on(RuskMethod::SetNetInfoToIosram, [] { return 0; });
}

}  // namespace

void runRusk(Host host) {
    FloatingInterface floating(host);

    DaemonDoor door;
    DoorObject& failover = door.object(RuskObject::Failover);
    failover.on(RuskMethod::SetRole, [host](qel::RoleType role) { return recordRole(host, role); });
    failover.on(RuskMethod::ConfigFloatingIFs, [&] { return floating.set(true); });
    failover.on(RuskMethod::RemoveFloatingIFs, [&] { return floating.set(false); });
    failover.onRequest(RuskMethod::GetSC0HostIPAddress,
                       [] { DoorService::setStringReturn(I2_ADDRESSES[0]); });
    failover.onRequest(RuskMethod::GetSC1HostIPAddress,
                       [] { DoorService::setStringReturn(I2_ADDRESSES[1]); });
    failover.onRequest(RuskMethod::GetMANCommunityList, [&] { replyWithCommunities(host, floating.isUp()); });
    for (int id = 0; id < qel::DOMAIN_COUNT; ++id) addDomain(door.object(RuskObject::FirstDomain + id));

    door.serveForever(RUSK_DOOR);
}

}  // namespace sim
