/*
 * Checks how test results and status flags become fault lists and a verdict on the spare. Most
 * tests start from healthy evidence for one role, spoil one thing in it and compare
 * triggeringFaults, disablingFaults and spareIsUnfit with the expected outcome. A main finds the
 * spare's state in peer, while a spare finds it in own, so the same ailment is tried from both
 * sides.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "failover/rules/Faults.h"

namespace {

using namespace fmshare;

constexpr SystemStatusType HEALTHY{.externalNetTest = PASSED,
                                   .availDiskSpaceTest = PASSED,
                                   .availSysMemoryTest = PASSED,
                                   .consoleBusTest = PASSED,
                                   .clocksPhaseLocked = 1,
                                   .allQELDaemonsRunning = 1};

// The two flags left out, clocksPhaseLocked and allQELDaemonsRunning, are zero, which is why the
// phase lock and daemon faults also show up for this status.
constexpr SystemStatusType BROKEN{.externalNetTest = FAILED,
                                  .availDiskSpaceTest = FAILED,
                                  .availSysMemoryTest = FAILED,
                                  .consoleBusTest = FAILED};

FaultEvidence healthy(qel::RoleType role) {
    return {.role = role,
            .own = {HEALTHY, PASSED, PASSED, PASSED},
            .peer = HEALTHY,
            .peerUp = true,
            .anyCSBOn = true};
}

// One result and the faults it must cause: triggering is what a main with this result lists
// against itself, disabling is what the result lists against a spare.
struct TestCase {
    TestType test;
    TestStatusType result;
    FaultList triggering;
    FaultList disabling;
};

TEST(FaultRules, ResultCountsAsItsOwnFaultAndAnUntestedOneNeverTriggers) {
    const std::vector<TestCase> cases{
        {DISK_TEST, FAILED, {DISK_FAULT}, {DISK_FAULT}},
        {DISK_TEST, NOT_TESTED, {}, {DISK_FAULT}},
        {MEMORY_TEST, FAILED, {MEMORY_FAULT}, {MEMORY_FAULT}},
        {MEMORY_TEST, NOT_TESTED, {}, {MEMORY_FAULT}},
        {CBUS_TEST, FAILED, {CBUS_FAULT}, {CBUS_FAULT}},
        {CBUS_TEST, NOT_TESTED, {}, {}},
        {XNET_TEST, FAILED, {XNET_FAULT}, {XNET_FAULT}},
        {XNET_TEST, NOT_TESTED, {}, {}},
        {I2NET_TEST, FAILED, {}, {}},
    };
    for (const auto& [test, result, triggering, disabling] : cases) {
        SCOPED_TRACE(testing::Message() << "test " << static_cast<int>(test) << ' ' << result);
        // First view: the spare itself is ailing. Fresh evidence for each case keeps one result
        // from leaking into the next.
        FaultEvidence ailing = healthy(qel::SPARE);
        ailing.own.record(test, result);
        EXPECT_EQ(disablingFaults(ailing), disabling);
        EXPECT_EQ(spareIsUnfit(ailing), !disabling.empty());

        // Second view: a healthy main sees the same status in its peer. The spare's fault must be
        // listed as disabling, but must not trigger anything against the main.
        FaultEvidence mainOfAiling = healthy(qel::MAIN);
        mainOfAiling.peer = ailing.own.status;
        EXPECT_EQ(disablingFaults(mainOfAiling), disabling);
        EXPECT_EQ(triggeringFaults(mainOfAiling), FaultList{});

        // Third view: the ailing controller is now the main. Its peer is still healthy, so the
        // spare stays fit whatever the main suffers from.
        ailing.role = qel::MAIN;
        EXPECT_EQ(triggeringFaults(ailing), triggering);
        EXPECT_FALSE(spareIsUnfit(ailing));
    }
}

TEST(FaultRules, FaultsAreReportedInTheirOrder) {
    // Everything fails at once, so the expected lists show the full order. PHASE_LOCK_FAULT and
    // CSB_POWER_FAULT appear among the disabling faults but not among the triggering ones.
    FaultEvidence worst{.role = qel::MAIN, .own = {BROKEN, FAILED, FAILED, FAILED}, .peer = BROKEN};
    EXPECT_EQ(triggeringFaults(worst),
              (FaultList{DISK_FAULT, MEMORY_FAULT, DAEMON_FAULT, CBUS_FAULT, CLOCK_FAULT, XNET_FAULT}));
    EXPECT_EQ(disablingFaults(worst),
              (FaultList{DISK_FAULT, MEMORY_FAULT, DAEMON_FAULT, CBUS_FAULT, CLOCK_FAULT, PHASE_LOCK_FAULT,
                         XNET_FAULT, CSB_POWER_FAULT}));

    EXPECT_EQ(describe({DISK_FAULT, XNET_FAULT}, ",", "none"), "Low Disk Space,External Network Failure");
    EXPECT_EQ(describe({}, ",", "none"), "none");
}

// The listed faults and the unfit verdict are expected separately because they can differ: a spare
// whose own clock failed lists CLOCK_FAULT yet stays fit, and an unlocked spare lists nothing yet
// is unfit.
struct RoleCase {
    const char* name;
    qel::RoleType role;
    std::function<void(FaultEvidence&)> spoil;
    FaultList listed;
    bool unfit;
};

TEST(FaultRules, EachRoleJudgesTheSpareByItsOwnRules) {
    // The silent spare's status is BROKEN as well, yet SPARE_DOWN_FAULT stands alone: once the
    // peer is down, its last status adds no faults.
    const std::vector<RoleCase> cases{
        {"silent spare",
         qel::MAIN,
         [](auto& e) { e.peerUp = false, e.peer = BROKEN; },
         {SPARE_DOWN_FAULT},
         true},
        {"spare's clock untested",
         qel::MAIN,
         [](auto& e) { e.own.remoteClockTestResult = NOT_TESTED; },
         {CLOCK_FAULT},
         true},
        {"main's own clock", qel::MAIN, [](auto& e) { e.own.localClockTestResult = FAILED; }, {}, false},
        {"spare not locked",
         qel::MAIN,
         [](auto& e) { e.peer.clocksPhaseLocked = 0; },
         {PHASE_LOCK_FAULT},
         true},
        {"own clock", qel::SPARE, [](auto& e) { e.own.localClockTestResult = FAILED; }, {CLOCK_FAULT}, false},
        {"not locked", qel::SPARE, [](auto& e) { e.own.status.clocksPhaseLocked = 0; }, {}, true},
        {"no CSB", qel::SPARE, [](auto& e) { e.anyCSBOn = false; }, {CSB_POWER_FAULT}, true},
        {"silent main", qel::SPARE, [](auto& e) { e.peerUp = false, e.peer = BROKEN; }, {}, false},
        {"no role", qel::UNKNOWN_ROLE, [](auto&) {}, {}, true},
        {"becoming main", qel::BECOMING_MAIN, [](auto& e) { e.anyCSBOn = false; }, {}, true},
    };
    for (const auto& [name, role, spoil, listed, unfit] : cases) {
        SCOPED_TRACE(name);
        FaultEvidence evidence = healthy(role);
        spoil(evidence);
        EXPECT_EQ(disablingFaults(evidence), listed);
        EXPECT_EQ(spareIsUnfit(evidence), unfit);
    }
}

TEST(FaultRules, OnlyTheSparesUnlockedSynthesizerIsBlamed) {
    FaultEvidence evidence = healthy(qel::MAIN);
    // The whole status is replaced, so the main's own clocks are not locked either. That must not
    // count while the peer, still healthy, reports a lock.
    evidence.own.status = {.clockDevice = qel::CLOCK_SYNTHESIZER};
    evidence.peer.clockDevice = qel::CLOCK_SYNTHESIZER;
    EXPECT_FALSE(phaseLockIsImpossible(evidence));

    evidence.peer.clocksPhaseLocked = 0;
    EXPECT_TRUE(phaseLockIsImpossible(evidence));

    // With the peer's lock still missing, moving it off the synthesizer is enough to turn the
    // answer back to false.
    evidence.peer.clockDevice = 1;
    EXPECT_FALSE(phaseLockIsImpossible(evidence));
}

TEST(LocalHealth, OnlyAChangedResultIsNamed) {
    LocalHealth health;
    // A new LocalHealth already holds NOT_TESTED, so recording it is no change. EXPECT_STREQ tells
    // a null pointer from an empty string, so null is really required.
    EXPECT_STREQ(health.record(CBUS_TEST, NOT_TESTED), nullptr);
    EXPECT_STREQ(health.record(CBUS_TEST, FAILED), "console bus test");
    EXPECT_STREQ(health.record(CBUS_TEST, FAILED), nullptr);
    EXPECT_STREQ(health.record(static_cast<TestType>(7), PASSED), nullptr);
}

}  // namespace
