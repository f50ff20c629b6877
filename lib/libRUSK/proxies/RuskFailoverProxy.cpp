#include <libRUSK/RuskFailoverProxy.h>

#include "RuskCall.h"

namespace rusk = qel::rusk;

namespace {

constexpr int NO_COMMUNITY = -1;

int readString(std::string& text) {
    std::optional<std::string> received = DoorClient::getOptionalStringReturn();
    if (!received) {
        QEL_LOG(Severity::Err, "getStringReturn() returned NULL");
        return NULLSTR;
    }
    text = std::move(*received);
    return 0;
}

int readListStatus() {
    int status = 0;
    if (const int rc = rusk::read(status, "getReturn(status)")) return rc;
    if (status == NO_EXTNET) {
        QEL_LOG(Severity::Notice, ZERO_COMMUNITY);
    } else if (status != 0) {
        QEL_LOG(Severity::Err, "Failed to get external community list %d.", status);
    }
    return status;
}

int readCommunity(MANCommunityEntry& community) {
    std::string name;
    if (const int rc = readString(name)) return rc;
    community.setName(name);
    return qel::readCommunityState(community, "getReturn(ifSize)");
}

}  // namespace

RuskFailoverProxy::RuskFailoverProxy() {
    QEL_LOG(Severity::Debug, "In RuskFailoverProxy::RuskFailoverProxy constructor");
    rusk::bind(*this, RuskObject::Failover, Severity::Debug);
}

RuskFailoverProxy::~RuskFailoverProxy() {
    QEL_LOG(Severity::Debug, "In RuskFailoverProxy::~RuskFailoverProxy Destructor");
}

int RuskFailoverProxy::setRole(qel::RoleType role) {
    QEL_LOG(Severity::Debug, "In RuskFailoverProxy::setRole().");
    return rusk::callForResult(*this, RuskMethod::SetRole, role);
}

int RuskFailoverProxy::getSC0HostIPAddress(std::string& address) {
    QEL_LOG(Severity::Debug, "In RuskFailoverProxy::getSC0HostIPAddress()");
    if (const int rc = rusk::call(*this, RuskMethod::GetSC0HostIPAddress)) return rc;
    if (const int rc = readString(address)) return rc;
    QEL_LOG(Severity::Debug, "SC0 IP address: %s", address);
    return 0;
}

int RuskFailoverProxy::getSC1HostIPAddress(std::string& address) {
    QEL_LOG(Severity::Debug, "In RuskFailoverProxy::getSC1HostIPAddress()");
    if (const int rc = rusk::call(*this, RuskMethod::GetSC1HostIPAddress)) return rc;
    if (const int rc = readString(address)) return rc;
    QEL_LOG(Severity::Debug, "SC1 IP address: %s", address);
    return 0;
}

int RuskFailoverProxy::configFloatingIFs() {
    QEL_LOG(Severity::Debug, "RuskFailoverProxy::configFloatingIFs()");
    return rusk::callForResult(*this, RuskMethod::ConfigFloatingIFs);
}

int RuskFailoverProxy::removeFloatingIFs() {
    QEL_LOG(Severity::Debug, "RuskFailoverProxy::removeFloatingIFs()");
    return rusk::callForResult(*this, RuskMethod::RemoveFloatingIFs);
}

int RuskFailoverProxy::getMANCommunityList(std::vector<MANCommunityEntry>& communities) {
    int count = 0;
    if (const int rc = rusk::call(*this, RuskMethod::GetMANCommunityList)) return rc;
    if (const int rc = readListStatus()) return rc;
    if (const int rc = rusk::read(count, "getReturn(commSize)")) return rc;
    if (count == 0) return NO_COMMUNITY;

    for (int i = 0; i < count; ++i) {
        MANCommunityEntry community;
        if (const int rc = readCommunity(community)) return rc;
        communities.push_back(std::move(community));
    }
    return 0;
}
