#pragma once

#include <libKEST/hasramshare.h>
#include <libQOZ/DoorClient.h>
#include <platform/base/Paths.h>
#include <platform/base/QELCLIErrCode.h>

// Keyed records in the static RAM that both controllers can read. Threads may share one object.
// A result is the service's status word, or getQELCLIErrCode of what went wrong on the way.
class HASramProxy : public DoorClient {
public:
    // Throws a QELCLIErrCode when it cannot be bound. The daemon need not run yet.
    explicit HASramProxy(const char* door = KEST_DOOR);

    // Every refusal is CLI_ERROR, and may have overwritten the first bytes of the buffer.
    QELCLIErrCode read(hasramshare::HASramKey key, void* buffer, unsigned size);
    QELCLIErrCode write(hasramshare::HASramKey key, const void* buffer, unsigned size);

    QELCLIErrCode open(hasramshare::HASramKey key, hasramshare::Chkpt_State& state);

    // Erases the record.
    void close(hasramshare::HASramKey key);
};
