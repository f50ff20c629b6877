/*
 * Checks the judgements behind the health tests against tables of inputs and expected results:
 * free space read from command output, the console bus status from counts and a margin, and the
 * moment a failover is due. The failover rows share one counter, so each depends on the rows
 * before it.
 */
#include <gtest/gtest.h>

#include "health/Judgements.h"

namespace test {
namespace {

using Kilobytes = std::optional<unsigned long>;

TEST(Judgements, FreeSpaceComesFromItsFieldOfTheLastLineOrNotAtAll) {
    // The second number does not fit in 32 bits, and its field follows a tab. A heading, a
    // negative number or a missing field gives no value, which stays distinct from a disk with 0
    // left.
    const std::pair<const char*, Kilobytes> disks[]{
        {"Filesystem   avail\n/dev/sda1   81234\n", 81234},
        {"/dev/a 1\n/dev/b\t5000000000", 5'000'000'000},
        {"Filesystem   avail\n", std::nullopt},
        {"/dev/a -5\n", std::nullopt},
        {"/dev/a\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : disks) EXPECT_EQ(availableDiskSpace(output), expected) << output;

    EXPECT_EQ(availableSwap("total: 100k bytes allocated + 20k reserved = 120k used, 512k available\n"),
              512U);
    EXPECT_EQ(availableSwap("total: 100k bytes allocated\n"), std::nullopt);
    EXPECT_EQ(availableSwap("total: 100k bytes allocated + 20k reserved = 120k used,  512k available\n"),
              std::nullopt)
        << "each space ends a field";
}

TEST(Judgements, ConsoleBusFailsAtTheMarginButOnlyIfSomethingWasTested) {
    using enum fmshare::TestStatusType;
    struct Case {
        unsigned failed, tested, margin;
        fmshare::TestStatusType status;
    };
    // The margin is a percentage that already fails when it is reached: 1 of 3 is 33 and passes at
    // 50, 2 of 4 is exactly 50 and fails. At margin 0 even 0 of 3 fails.
    const Case cases[]{
        {1, 3, 50, PASSED},  {2, 3, 50, FAILED}, {2, 4, 50, FAILED},     {2, 3, 100, PASSED},
        {3, 3, 100, FAILED}, {0, 3, 0, FAILED},  {0, 0, 50, NOT_TESTED},
    };
    for (const auto& [failed, tested, margin, status] : cases) {
        EXPECT_EQ(consoleBusStatus(withinMargin(failed, tested, margin), qel::SPARE, tested), status)
            << failed << " of " << tested << " at " << margin;
    }
    // An unknown role turns a failure into NOT_TESTED, but leaves a pass as it is, even with
    // nothing tested.
    EXPECT_EQ(consoleBusStatus(false, qel::UNKNOWN_ROLE, 3), NOT_TESTED);
    EXPECT_EQ(consoleBusStatus(true, qel::UNKNOWN_ROLE, 0), PASSED) << "a test that is switched off";
}

TEST(Judgements, FailoverIsDueAtTheThresholdAgainAfterItAndAtOnceWhenTheThresholdIsLowered) {
    struct Pass {
        bool faulty;
        unsigned threshold;
        bool due;
    };
    const Pass passes[]{
        {true, 3, false},  {true, 3, false},  {true, 3, true},   // reached
        {true, 3, false},  {false, 3, false},                    // a clean pass starts the count again
        {true, 3, false},  {true, 3, false},  {true, 3, true},   //
        {true, 0, false},  {true, 0, false},  {true, 0, false},  // never reached
        {false, 5, false}, {true, 5, false},  {true, 5, false},  //
        {true, 5, false},  {true, 2, true},                      // lowered below the count
    };
    TriggeringFaultCount count;
    for (int number = 1; const auto& [faulty, threshold, due] : passes) {
        EXPECT_EQ(count.isFailoverDue(faulty, threshold), due) << "pass " << number;
        ++number;
    }
}

}  // namespace
}  // namespace test
