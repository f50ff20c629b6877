#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "scenarios/fixture/Pair.h"

namespace chaos {

// What the MAIN has to hold of all that was acknowledged. Nothing may be torn in any case.
struct Promises {
    bool copies = true;   // Files, checkpoints and commands, which travel over I2.
    bool records = true;  // In the HA-SRAM.
    bool oneMain = true;  // None other could take a change, nor push it to this one.
};

// A user of one service, which remembers what it was told. Reports what it finds wrong as a failure of the
// test. For one thread at a time.
class Client {
public:
    virtual ~Client() = default;

    virtual std::string name() const = 0;

    // How much longer than others a call may take when the spare loses its power in the middle of it.
    virtual std::chrono::milliseconds besideSparePowerLoss() const { return {}; }

    // Tries one change on a controller that was MAIN a moment ago. True if it was acknowledged.
    virtual bool change(const test::Controller& main) = 0;

    // On a MAIN that no fault disturbs. What was lost without breaking a promise is not asked for again.
    virtual void check(const test::Controller& main, Promises promises) = 0;
};

// Prepares the controllers' disks for them.
std::vector<std::unique_ptr<Client>> makeDataClients(const test::Pair& pair);
std::unique_ptr<Client> makeCommandClient(const test::Pair& pair);
// A program of that many threads, each with a proxy of its own, that only asks.
std::unique_ptr<Client> makeCrowdClient(int threads);

}  // namespace chaos
