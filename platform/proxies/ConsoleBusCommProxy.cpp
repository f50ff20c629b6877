#include <platform/proxies/ConsoleBusCommProxy.h>
#include <platform/proxies/Protocol.h>

int ConsoleBusCommProxy::getInt(unsigned offset, unsigned& value) const {
    return call(TorkMethod::GetInt, std::tuple(offset), value);
}

int ConsoleBusCommProxy::setInt(unsigned offset, unsigned value) const {
    return call(TorkMethod::SetInt, std::tuple(offset, value));
}

int ConsoleBusCommProxy::getBytes(unsigned offset, void* buffer, unsigned length) const {
    std::string bytes;
    if (const int rc = call(TorkMethod::GetBytes, std::tuple(offset, length), bytes); rc != 0) return rc;
    return bytes.copy(static_cast<char*>(buffer), length) == length ? Status::Ok : Status::NoData;
}

int ConsoleBusCommProxy::setBytes(unsigned offset, const void* buffer, unsigned length) const {
    return call(TorkMethod::SetBytes,
                std::tuple(offset, std::string(static_cast<const char*>(buffer), length)));
}
