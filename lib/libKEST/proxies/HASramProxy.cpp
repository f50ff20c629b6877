#include <libKEST/HASramProxy.h>
#include <libKEST/Services.h>

#include "ServiceCall.h"

using hasramshare::HASramKey;
using qel::ServiceCall;

HASramProxy::HASramProxy(const char* door) { qel::bindServiceOrThrow(*this, door, KestObject::HASram); }

QELCLIErrCode HASramProxy::read(HASramKey key, void* buffer, unsigned size) {
    ServiceCall call(*this, HASramMethod::Read, key, size);
    call.check([&] { return getVoidReturn(buffer, size); });

    // A refusal has no data block, and its words must not pass for a short record: only a status word
    // of 0 that is the very end of the reply shows that the bytes before it were one.
    QELCLIErrCode word = CLI_ERROR;
    call.read(word).check([&] { return word == CLI_SUCCESS && returnBytesLeft() == 0 ? 0 : Status::NoData; });
    return getQELCLIErrCode(call.error());
}

QELCLIErrCode HASramProxy::write(HASramKey key, const void* buffer, unsigned size) {
    return ServiceCall(*this, HASramMethod::Write, key, size, qel::RawBlock{buffer, size}).status();
}

QELCLIErrCode HASramProxy::open(HASramKey key, hasramshare::Chkpt_State& state) {
    return ServiceCall(*this, HASramMethod::Open, key).read(state).status();
}

void HASramProxy::close(HASramKey key) { ServiceCall(*this, HASramMethod::Close, key).status(); }
