/*
 * Checks three rules by table. sightingFrom turns two roles into a PeerSighting,
 * mainFoundAfterLook weighs a heartbeat against a second answer, and discoveryVerdict turns a
 * sighting and a count of waits into a role or another look. The rules are plain calls that share
 * no state here, so the cases can run in any order.
 */
#include <gtest/gtest.h>

#include "failover/rules/Discovery.h"

namespace {

TEST(Discovery, AnswerDecidesOnlyWhenThePeerHasARoleThatFits) {
    // A peer without a role, or one that is becoming main just as this controller is, counts as
    // not having answered; active is then false even in the row where wasActive is true.
    const struct {
        qel::RoleType own, peer;
        bool wasActive;
        PeerSighting expected;
    } cases[] = {
        {qel::UNKNOWN_ROLE, qel::MAIN, false, {.answered = true, .active = true}},
        {qel::UNKNOWN_ROLE, qel::BECOMING_MAIN, false, {.answered = true, .active = true}},
        {qel::UNKNOWN_ROLE, qel::SPARE, false, {.answered = true, .active = false}},
        {qel::SPARE, qel::SPARE, true, {.answered = true, .active = true}},
        {qel::UNKNOWN_ROLE, qel::UNKNOWN_ROLE, false, {.answered = false, .active = false}},
        {qel::MAIN, qel::SPARE, false, {.answered = true, .active = true}},
        {qel::BECOMING_MAIN, qel::BECOMING_MAIN, true, {.answered = false, .active = false}},
        {qel::BECOMING_MAIN, qel::UNKNOWN_ROLE, false, {.answered = false, .active = false}},
    };
    for (const auto& [own, peer, wasActive, expected] : cases) {
        // Unary plus promotes the roles to integers, so a failure prints them as numbers.
        EXPECT_EQ(sightingFrom(own, peer, wasActive), expected) << "own " << +own << ", peer " << +peer;
    }
}

TEST(Discovery, SecondQuestionAfterALookTellsWhetherTheHeartbeatWasAMains) {
    // With peerNow empty the heartbeat decides alone: false stays false and true stays true.
    const struct {
        bool heartbeatSeen;
        std::optional<qel::RoleType> peerNow;
        bool expected;
    } cases[] = {
        {false, std::nullopt, false},
        {false, qel::UNKNOWN_ROLE, false},
        {false, qel::MAIN, true},
        {false, qel::BECOMING_MAIN, true},
        {true, std::nullopt, true},
        {true, qel::UNKNOWN_ROLE, true},
        {true, qel::MAIN, true},
        // A spare that thawed answered the heartbeat that this controller raised before its reset.
        {true, qel::SPARE, false},
    };
    for (const auto& [heartbeatSeen, peerNow, expected] : cases) {
        EXPECT_EQ(mainFoundAfterLook(heartbeatSeen, peerNow), expected)
            << "heartbeat " << heartbeatSeen << ", peer " << (peerNow ? +*peerNow : -1);
    }
}

TEST(Discovery, ControllerBecomesMainOnlyIfItKnowsThatThereIsNone) {
    using enum DiscoveryVerdict;
    // A failed look cannot rule out a main, so it never leads to BecomeMain here: after 2 waits
    // the controller looks again, after 3 it settles for spare. A successful, silent look gives
    // BecomeMain at 0 waits and at 3 alike.
    const struct {
        const char* name;
        bool lookSucceeded;
        PeerSighting peer;
        int waits;
        DiscoveryVerdict expected;
    } cases[] = {
        {"silence", true, {}, 0, BecomeMain},
        {"silence at the last look", true, {}, 3, BecomeMain},
        {"a spare", true, {.answered = true}, 0, BecomeMain},
        {"a main", true, {.answered = true, .active = true}, 0, BecomeSpare},
        {"a heartbeat", true, {.active = true}, 0, BecomeSpare},
        {"third failed look", false, {}, 2, LookAgain},
        {"fourth failed look", false, {}, 3, BecomeSpare},
    };
    for (const auto& [name, lookSucceeded, peer, waits, expected] : cases) {
        EXPECT_EQ(discoveryVerdict(lookSucceeded, peer, waits), expected) << name;
    }
}

}  // namespace
