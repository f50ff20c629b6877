#pragma once

#include <optional>

#include "scenarios/chaos/Clients.h"
#include "scenarios/chaos/Observations.h"
#include "scenarios/chaos/Schedule.h"

namespace chaos {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// What must still be there after this round's storm, which began with `main` as MAIN.
Promises promisesAfter(const Round& round, const test::Controller& main, const Events& storm);

// Whether, by the journal, the controller's tork died while it was MAIN with nothing to restart it.
bool torkDiedUnsupervised(const Events& events, int sc);

// Nothing starts a daemon again on a controller whose supervisor is gone, until it boots. `killed` is the
// start of the kill step's text after "kill ", "kest on the main" say.
bool diedUnsupervised(const Events& events, int sc, const std::string& killed);

// Judges a pair that is ready, and whose clients are stopped. Reports as failures of the test.
class Audit {
public:
    explicit Audit(const test::Pair& audited) : pair(audited) {}

    // The audit of every scenario, except that two MAINs are excused if `events`, the journal since the
    // last call, shows that neither I2 nor the heartbeat could tell one controller of the other.
    void expectOneMainAndNoCrash(const Events& events);

    // Once: appuser's deed of holding its shared files was at work on `sc`, which may have become the spare.
    void excuseChangesOfHeldFilesOn(const test::Controller& sc) { heldFilesChangedOn = sc.number(); }
    void expectSameFiles(const test::Controller& main);

    // Both daemons are measured against what this one holds now.
    void takeMeasureOf(const test::Controller& main) { atFirst = resourcesOf(main); }
    void expectNoGrowth() const;
    // A transfer that is cut short leaves its work files, until their controller next joins as a spare.
    void excuseWorkFiles();
    void expectNoWorkFiles(const test::Controller& rejoined);

private:
    const test::Pair& pair;
    std::set<std::string> excusedBreaches;
    Resources atFirst;
    std::array<std::set<std::string>, qel::SC_COUNT> excusedWorkFiles;
    std::optional<int> heldFilesChangedOn;
};

}  // namespace chaos
