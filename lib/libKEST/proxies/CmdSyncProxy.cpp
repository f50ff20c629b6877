#include <algorithm>

#include <libKEST/CmdSyncProxy.h>
#include <libKEST/Services.h>
#include <libKEST/kestUtils.h>
#include <platform/base/CString.h>

#include "ServiceCall.h"

using qel::ServiceCall;

CmdSyncProxy::CmdSyncProxy(const char* door) { qel::bindServiceOrThrow(*this, door, KestObject::CmdSync); }

QELCLIErrCode CmdSyncProxy::initCmdSync(const std::string& cmd, const std::string& param, int& descriptor,
                                        long uid, long gid, int& extCode) {
    return ServiceCall(*this, CmdSyncMethod::Init, cmd, param, uid, gid).read(descriptor).status(extCode);
}

QELCLIErrCode CmdSyncProxy::saveCmdSync(int descriptor, int interimId, int& extCode) {
    return ServiceCall(*this, CmdSyncMethod::Save, descriptor, interimId).status(extCode);
}

QELCLIErrCode CmdSyncProxy::cancelCmdSync(int descriptor, int& extCode) {
    return ServiceCall(*this, CmdSyncMethod::Cancel, descriptor).status(extCode);
}

QELCLIErrCode CmdSyncProxy::getItems(int& count, int& extCode) {
    return ServiceCall(*this, CmdSyncMethod::GetItems).read(count).status(extCode);
}

QELCLIErrCode CmdSyncProxy::showCmdSync(cmdsyncshare::Cmd_t* entries, int count, int& extCode) {
    std::fill_n(entries, count, cmdsyncshare::Cmd_t{});

    std::vector<qel::CmdSyncEntry> received;
    ServiceCall call(*this, CmdSyncMethod::Show);
    call.readRecords(count, received, [&](qel::CmdSyncEntry& one) {
        call.read(one.command, one.param, one.descriptor, one.interimId);
    });
    if (!call.ok()) return call.status();

    for (const qel::CmdSyncEntry& one : received) {
        cmdsyncshare::Cmd_t& entry = *entries++;
        entry = {qel::newCString(one.command), nullptr, one.descriptor, one.interimId};
        entry.param = qel::newCString(one.param);
    }
    return call.status(extCode);
}

QELCLIErrCode CmdSyncProxy::getValidUIDs(std::vector<std::string>& users, int& extCode) {
    ServiceCall call(*this, CmdSyncMethod::GetValidUIDs);
    call.readList(users, [&](std::string& name) {
        call.read(name).check([&] { return name.empty() ? Status::NoData : Status::Ok; });
    });
    return call.status(extCode);
}
