#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "failover/status/BoardPowerMask.h"
#include "failover/status/StatusConversion.h"
#include "failover/status/SystemStatusType.h"
#include "rpc/Xdr.h"

namespace {

using namespace fmshare;
using testing::ElementsAre;

constexpr SystemStatusType SAMPLE{FAILED, PASSED, NOT_TESTED, FAILED, 1, 0x85,   1,
                                  0,      1,      PASSED,     FAILED, 2, 83'500, -7};

std::vector<long> wordsOf(const SystemStatusType& status) {
    const auto [a, b, c, d, e, f, g, h, i, j, k] = toRPC(status);
    return {a, b, c, d, e, f, g, h, i, j, k};
}

TEST(SystemStatus, WordsKeepTheirPlacesOnTheWire) {
    EXPECT_THAT(wordsOf(initialSystemStatus), ElementsAre(0xFF, 0, 0, 0, 0, 0, 3, 3, 4, 0, 0));
    EXPECT_THAT(wordsOf(SAMPLE), ElementsAre(0b01'11'00'01, 1, 0x85, 1, 0, 1, 0, 1, 2, 83'500, -7));
    EXPECT_EQ(fromRPC(toRPC(SAMPLE)), SAMPLE);
}

TEST(SystemStatus, TextFormLabelsEachWord) {
    EXPECT_EQ((std::ostringstream() << SAMPLE).str(),
              "externalNetTest      : FAILED\n"
              "availDiskSpaceTest   : PASSED\n"
              "availSysMemoryTest   : NOT-TESTED\n"
              "consoleBusTest       : FAILED\n"
              "allQELDaemonsRunning : YES\n"
              "Failover Act. State  : ACTIVATED\n"
              "Failover Op. State   : DISABLED\n"
              "ClockDevice  : 2\n"
              "ClockFreq    : 83.5\n"
              "RTC sec      : -7\n");
}

TEST(StatusConversion, CommunitiesSurviveTheRoundTripAndLongTextsAreCut) {
    std::vector<MANCommunityEntry> sent(2);
    sent[0].setName("C1");
    sent[0].groupStatus = qel::XNET_INACTIVE;
    sent[0].ifEntries = {{7, "eth0", "host", "10.1.0.9", qel::XNET_DOWN, true, false}, {}};
    fo_comm_status_t* array = nullptr;
    ASSERT_EQ(toArray(sent, array), 0);

    const auto lengthen = [](char*& text) {
        std::free(text);
        text = strdup(std::string(300, 'x').c_str());
    };
    lengthen(array->fo_comm_status_t_val[1].name);
    lengthen(array->fo_comm_status_t_val[0].interfaces->fo_comm_if_list_t_val[1].text3);

    std::vector<MANCommunityEntry> received;
    fromArray(array, received);
    ASSERT_EQ(received.size(), 2U);
    EXPECT_STREQ(received[0].name, "C1");
    EXPECT_EQ(received[0].groupStatus, qel::XNET_INACTIVE);
    ASSERT_EQ(received[0].ifEntries.size(), 2U);
    EXPECT_THAT(received[0].ifEntries[0],
                testing::FieldsAre(7, testing::StrEq("eth0"), testing::StrEq("host"),
                                   testing::StrEq("10.1.0.9"), qel::XNET_DOWN, true, false));
    EXPECT_EQ(received[0].ifEntries[1].text3, std::string(47, 'x'));
    EXPECT_EQ(received[1].name, std::string(255, 'x'));
    EXPECT_TRUE(received[1].ifEntries.empty());
}

TEST(StatusConversion, EmptyOrAbsentArrayIsAnEmptyList) {
    std::list<FODiskStatusEntry> disks;
    fo_disk_status_t* array = nullptr;
    ASSERT_EQ(toArray(disks, array), 0);
    EXPECT_THAT(*array, testing::FieldsAre(0U, nullptr));

    fromArray(array, disks);
    fromArray(nullptr, disks);
    EXPECT_TRUE(disks.empty());
}

TEST(BoardPowerMask, BoardsBeyondTheLastHaveNoBit) {
    EXPECT_EQ(BoardPowerMask::csbBit(1) | BoardPowerMask::exbBit(5) | BoardPowerMask::exbBit(17), 0x80082U);
    EXPECT_EQ(BoardPowerMask::csbBit(2) | BoardPowerMask::exbBit(18) | BoardPowerMask::exbBit(~0U), 0U);
}

TEST(BoardPowerMask, SlowAnswerDoesNotUndoAPowerOnThatOvertookIt) {
    constexpr unsigned BOARD = BoardPowerMask::csbBit(1);
    BoardPowerMask mask;
    mask.refresh(BOARD, [&] {
        mask.record(BOARD, qel::ON);
        return true;
    });
    EXPECT_EQ(mask.bits(), BOARD);

    mask.refresh(BOARD, [] { return true; });
    EXPECT_EQ(mask.bits(), 0U);
}

}  // namespace
