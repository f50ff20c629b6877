#include <libRUSK/RuskNetInfoProxy.h>

#include "RuskCall.h"

namespace rusk = qel::rusk;

RuskNetInfoProxy::RuskNetInfoProxy(unsigned domain) : domainID(domain) {
    QEL_LOG(Severity::Debug, "In RuskNetInfoProxy::RuskNetInfoProxy.");
    QEL_LOG(Severity::Debug, "Domain ID : %d", domainID);
    if (domainID < qel::DOMAIN_COUNT) {
        rusk::bind(*this, RuskObject::FirstDomain + domainID, Severity::Err);
    } else {
        QEL_LOG(Severity::Err, RUSK_INVALID_DOMAINID, domainID);
    }
}

RuskNetInfoProxy::~RuskNetInfoProxy() { QEL_LOG(Severity::Debug, "In RuskNetInfoProxy::~RuskNetInfoProxy."); }

int RuskNetInfoProxy::getNetworkInfo(manc_s& info) {
    QEL_LOG(Severity::Debug, "RuskNetInfoProxy::getNetworkInfo()");
    if (const int rc = rusk::callForResult(*this, RuskMethod::GetNetworkInfo)) return rc;
    return qel::reportProxyCall("getVoidReturn()", getVoidReturn(&info, sizeof info));
}

int RuskNetInfoProxy::getSkipErrFlag(int& flag) {
    QEL_LOG(Severity::Debug, "In RuskNetInfoProxy::getSkipErrFlag().");
    if (const int rc = rusk::call(*this, RuskMethod::GetSkipErrFlag)) return rc;
    return rusk::read(flag);
}

int RuskNetInfoProxy::setNetInfoToIosram() {
    QEL_LOG(Severity::Debug, "RuskNetInfoProxy::setNetInfoToIosram()");
    return rusk::callForResult(*this, RuskMethod::SetNetInfoToIosram);
}
