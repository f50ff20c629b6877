#pragma once

#include <platform/base/Types.h>

#include "base/Thread.h"

// Tries to bring back a peer whose power-on self-test has failed: resets it, then power-cycles it, and at
// last deactivates failover and calls for service. The thread makes one pass each time it is started.
class KESTPCIBridge : public Thread {
public:
    KESTPCIBridge() : Thread(0) {}
    ~KESTPCIBridge() override { terminateAndWait(); }

    void threadFunction() override;

    // Waits, without limit, until the peer is alive (which is a PASS) or its self-test has left a status
    // file, and removes that file. 0 or a message number; a file without a verdict leaves `result` alone.
    int remoteSCPOSTStatus(qel::PassFail& result);

    // 0, also if the peer is in that state already, or a message number.
    int setOtherSCPower(qel::OnOff state);

private:
    enum class Cure { Cured, StillFailing, CannotPowerOff };

    void recover();
    bool selfTestFails();
    Cure powerCycleUntilCured();
    bool insistOnPower(qel::OnOff state);
};
