#include <algorithm>
#include <cstring>

#include <libQOZ/DoorClient.h>
#include <libQOZ/Log.h>
#include <libRUSK/CommunityReader.h>

namespace qel {
namespace {

int readInterface(unsigned recordSize, MANIfEntry& interface) {
    if (recordSize > DoorClient::returnBytesLeft()) return Status::NoData;
    std::vector<char> record(std::max<std::size_t>(recordSize, sizeof interface));
    const int rc = DoorClient::getVoidReturn(record.data(), recordSize);
    std::memcpy(&interface, record.data(), sizeof interface);
    return rc;
}

}  // namespace

int reportProxyCall(const char* call, int result) {
    if (result != 0) QEL_LOG(Severity::Err, PROXY_CALL_FAILED, call, result);
    return result;
}

int readCommunityState(MANCommunityEntry& community, const char* countRead) {
    const auto read = [](const char* call, auto& word) {
        return reportProxyCall(call, DoorClient::getReturn(word));
    };
    int count = 0;
    unsigned recordSize = 0;
    if (const int rc = read("getReturn(groupStatus)", community.groupStatus)) return rc;
    if (const int rc = read(countRead, count)) return rc;
    if (const int rc = read("getReturn(bufSize)", recordSize)) return rc;

    for (int i = 0; i < count; ++i) {
        MANIfEntry& interface = community.ifEntries.emplace_back();
        if (const int rc = readInterface(recordSize, interface)) {
            return reportProxyCall("getVoidReturn(ifEntry)", rc);
        }
    }
    return 0;
}

}  // namespace qel
