#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <platform/base/Status.h>
#include <platform/os/Clock.h>

#include "FakeBoards.h"
#include "services/hasram/Store.h"
#include "support/LogCapture.h"

namespace {

using hasram::Bytes;
using hasram::Store;
using namespace std::string_literals;
using test::FakeBoards;
using testing::AnyOf;

constexpr int key(int index) { return 0x5F5F5F00 + 5 * index; }

// Any mixture of two such records of one length has a good checksum, and so have zeros.
Bytes record(int version, std::size_t length = 3000) {
    Bytes bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i % 2 == 0 ? 100 + version : 100 - version);
    return bytes;
}

Bytes failure(int rc) { return "failure " + std::to_string(rc); }

class SramStore : public testing::Test {
protected:
    SramStore() { startOver(); }

    void startOver() {
        boards = {};
        takeOver(0);
    }

    // A new daemon on that controller.
    void takeOver(int controller) {
        boards.onTransfer = [] { return 0; };
        store.emplace(boards, controller);
        boards.role = qel::BECOMING_MAIN;
        EXPECT_EQ(store->initSram(qel::NO), 0);
        boards.role = qel::MAIN;
    }

    Bytes read(int index, unsigned length = 3000) {
        Bytes data;
        const int rc = store->hasramRead(key(index), length, data);
        return rc == 0 ? data : failure(rc);
    }

    int write(int index, const Bytes& data) { return store->hasramWrite(key(index), data); }

    bool inStep() const { return boards.csb[0].ram.substr(8) == boards.csb[1].ram.substr(8); }

    // Has `fault` strike at one transfer from now; `struck` tells whether there were that many.
    void strikeAt(int transfer, const std::function<int()>& fault) {
        struck = false;
        boards.onTransfer = [=, this]() mutable {
            if (transfer-- != 0) return 0;
            struck = true;
            return fault();
        };
    }

    void killAt(int transfer, const std::function<void()>& work) {
        strikeAt(transfer, []() -> int { throw FakeBoards::Killed(); });
        try {
            work();
        } catch (FakeBoards::Killed) {
            store.reset();
        }
    }

    test::LogCapture log;
    FakeBoards boards;
    std::optional<Store> store;
    bool struck = true;
};

class EitherBoard : public SramStore, public testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(SramStore, EitherBoard, testing::Values(0, 1));

class EitherMainWithOneBoardOrTwo : public SramStore,
                                    public testing::WithParamInterface<std::tuple<int, bool>> {};
INSTANTIATE_TEST_SUITE_P(SramStore, EitherMainWithOneBoardOrTwo,
                         testing::Combine(testing::Values(0, 1), testing::Bool()));

TEST_F(SramStore, BytesAreWhereTheLayoutHasThem) {
    ASSERT_EQ(write(0, "abc"), 0);
    ASSERT_EQ(store->writeFile(key(3), {Bytes(1020, '\xFF'), 0x01020304}), 0);

    Bytes expected(0x20000, '\0');
    const auto put = [&](std::size_t offset, const Bytes& bytes) {
        expected.replace(offset, bytes.size(), bytes);
    };
    put(16, "___\x0F\0\0\x03\xFC"s);
    put(608,
        "___\x00\1\1\2\1"
        "___\x05\1\0\0\0"
        "___\x0A\1\0\0\0"
        "___\x0F\1\2\1\1"
        "___\x14\1\0\0\0"
        "___\x19\1\0\0\0"
        "___\x1E\1\0\0\0"s);
    put(1408, "___\x0F___\x0F");
    put(1908, "___\0"s);
    put(1920, "___\0"s);
    put(2048, "abc\0\0\x01\x26"s);
    put(3072, Bytes(1020, '\xFF') + "\1\2\3\4\0\x03\xF8\x0E"s);
    for (const int board : {0, 1}) {
        put(0, "VALD_SC" + std::to_string(board));
        const auto differs = std::ranges::mismatch(expected, boards.csb[board].ram).in1;
        EXPECT_EQ(differs - expected.begin(), 0x20000) << "board " << board;
    }
}

TEST_F(SramStore, KeyKeepsItsBlockTypeUntilClosedOrOutgrown) {
    const auto entry = [&](int index) { return boards.csb[0].ram.substr(608 + 8 * index + 4, 4); };
    ASSERT_EQ(write(0, record(1, 124)), 0);
    ASSERT_EQ(write(1, record(1, 125)), 0);
    EXPECT_EQ(entry(0), "\1\4\2\1");
    EXPECT_EQ(entry(1), "\1\1\1\1");

    EXPECT_EQ(write(0, record(2, 1020)), 0);
    EXPECT_EQ(write(0, "x"), 0);
    EXPECT_EQ(entry(0), "\1\40\2\1");

    EXPECT_EQ(write(0, record(3, 1021)), HASRAM_FREE_BLOCKS_NOTAVAIL);
    EXPECT_EQ(read(0, 1), failure(INVALID_HASRAM_BLOCK_TYPE));
    EXPECT_EQ(entry(0), "\1\40\2\1") << "the RAM learns of it with the next change";
    EXPECT_EQ(write(0, record(3, 1021)), 0);

    hasramshare::Chkpt_State state{};
    store->hasramClose(key(1));
    EXPECT_EQ(entry(1), "\1\0\0\0"s);
    takeOver(1);
    EXPECT_EQ(read(0, 1021), record(3, 1021));
    EXPECT_EQ(store->hasramOpen(key(0), state), 0);
    EXPECT_EQ(state, hasramshare::WRITTEN);
    EXPECT_EQ(store->hasramOpen(key(1), state), 0);
    EXPECT_EQ(state, hasramshare::NOT_WRITTEN);

    // It grows into a block that lies before its first one.
    EXPECT_EQ(write(0, record(4, 127996)), 0);
    EXPECT_EQ(write(1, record(1, 125)), HASRAM_FREE_BLOCKS_NOTAVAIL);
    takeOver(0);
    EXPECT_TRUE(read(0, 127996) == record(4, 127996));
}

TEST_F(SramStore, BadKeysAndLengthsAreRefused) {
    ASSERT_EQ(write(0, "abc"), 0);
    ASSERT_EQ(write(1, Bytes(28, '\0')), 0);
    Bytes data;
    hasramshare::Chkpt_State state{};
    for (const int bad : {0, -1, key(0) + 1, key(-1), key(7)}) {
        EXPECT_EQ(store->hasramWrite(bad, "x"), INVALID_HASRAM_KEY);
        EXPECT_EQ(store->hasramRead(bad, 1, data), INVALID_HASRAM_KEY);
        EXPECT_EQ(store->hasramOpen(bad, state), INVALID_HASRAM_KEY);
        store->hasramClose(bad);
    }
    EXPECT_EQ(read(0, 2), failure(-1));
    EXPECT_EQ(read(1, 29), failure(-1)) << "beyond the key's blocks";
    EXPECT_EQ(read(0, 0xFFFFFFFF), failure(Status::BadArgument));
    EXPECT_EQ(write(0, Bytes(127997, 'x')), Status::BadArgument);
    EXPECT_EQ(read(0, 3), "abc");
}

TEST_F(SramStore, RecordsSurviveAPowerCycleOfEitherBoard) {
    for (const int board : {0, 1}) {
        ASSERT_EQ(write(0, record(board)), 0);
        boards.switchOff(board);
        EXPECT_EQ(read(0), record(board));
        for (const int version : {board + 20, board + 10}) {
            EXPECT_EQ(write(1, record(version)), 0);
            EXPECT_EQ(boards.csb[1 - board].ram.substr(8, 8), Bytes(8, '\0')) << "no note is needed";
        }
        boards.csb[board].on = true;
        EXPECT_EQ(store->initSram(qel::NO), 0);
        EXPECT_TRUE(inStep());
        EXPECT_EQ(boards.csb[board].ram.substr(8, 8), Bytes(8, '\0'));
        EXPECT_EQ(read(1), record(board + 10));
    }

    boards.switchOff(0);
    boards.switchOff(1);
    EXPECT_EQ(read(0), failure(FO_CSB_POWERED_OFF));
    EXPECT_EQ(write(0, "x"), KEST_BOTH_CSBS_INACCESSIBLE);
    EXPECT_EQ(store->initSram(qel::NO), KEST_BOTH_CSBS_INACCESSIBLE);
    boards.csb[1].on = true;
    EXPECT_EQ(store->initSram(qel::NO), 0);
    EXPECT_EQ(read(0), failure(INVALID_HASRAM_BLOCK_TYPE));
}

TEST_F(SramStore, FullSetUpFormatsEveryRamThatPassesItsTest) {
    ASSERT_EQ(write(0, record(1)), 0);
    boards.csb[0].broken = true;
    EXPECT_EQ(store->initSram(qel::YES), 0);
    boards.csb[0].broken = false;
    EXPECT_EQ(store->initSram(qel::NO), 0);
    EXPECT_EQ(read(0), failure(INVALID_HASRAM_BLOCK_TYPE));

    boards.csb[0].broken = boards.csb[1].broken = true;
    EXPECT_EQ(store->initSram(qel::YES), FakeBoards::BUS_ERROR);
}

TEST_P(EitherBoard, UnheardOfPowerLossAtAnyMomentLosesNothing) {
    qel::setClockSpeed(1e9);
    const int board = GetParam();
    for (int transfer = 0; struck; ++transfer) {
        SCOPED_TRACE(transfer);
        startOver();
        ASSERT_EQ(write(0, record(1)), 0);
        boards.csb[board].wipe();
        strikeAt(transfer, [&] { return boards.csb[board].wipe(), 0; });

        ASSERT_EQ(store->initSram(qel::NO), 0);
        ASSERT_EQ(read(0), record(1));
        ASSERT_EQ(write(1, record(2)), 0);
        ASSERT_EQ(read(1), record(2));

        boards.onTransfer = [] { return 0; };
        ASSERT_EQ(write(2, "x"), 0);
        ASSERT_TRUE(inStep());
    }
}

TEST_F(SramStore, CopyThatMissedAWriteIsBelievedNeitherNowNorByTheNextMain) {
    for (const int board : {0, 1}) {
        startOver();
        ASSERT_EQ(write(0, record(1)), 0);
        boards.csb[board].broken = true;
        ASSERT_EQ(write(0, record(2)), 0);
        if (board == 1) {
            ASSERT_EQ(write(0, record(2)), 0) << "a further write must not clear the note";
        }
        boards.csb[board].broken = false;
        EXPECT_EQ(read(0), record(2));

        takeOver(board);
        EXPECT_EQ(read(0), record(2));
        EXPECT_TRUE(inStep());
    }
}

TEST_F(SramStore, WriteThatNoCopyTookFailsAndCostsNoRecord) {
    ASSERT_EQ(write(0, record(1)), 0);
    boards.switchOff(0);
    boards.csb[1].broken = true;
    EXPECT_EQ(write(0, record(2)), ERROR_ACCESSING_CSB_SRAM);

    boards.csb[0].on = true;
    EXPECT_EQ(store->initSram(qel::NO), KEST_BOTH_CSBS_INACCESSIBLE)
        << "the empty RAM must wait for the other";
    boards.csb[1].broken = false;
    EXPECT_EQ(read(0), record(1));
    EXPECT_TRUE(inStep());
}

TEST_F(SramStore, OpenAndCloseAnswerFromMemoryWhenNoRamCanBeReached) {
    ASSERT_EQ(write(0, "abc"), 0);
    boards.csb[0].broken = boards.csb[1].broken = true;
    ASSERT_NE(write(1, "x"), 0);

    hasramshare::Chkpt_State state{};
    EXPECT_EQ(store->hasramOpen(key(0), state), 0);
    EXPECT_EQ(state, hasramshare::WRITTEN);
    store->hasramClose(key(0));
    EXPECT_TRUE(log.has(KEST_BOTH_CSBS_INACCESSIBLE, Severity::Err));
    EXPECT_EQ(store->hasramOpen(key(0), state), 0);
    EXPECT_EQ(state, hasramshare::NOT_WRITTEN);
}

TEST_P(EitherMainWithOneBoardOrTwo, DeathAtAnyMomentOfAWriteLeavesTheOldRecordOrTheNew) {
    const int nextMain = std::get<0>(GetParam());
    const bool oneBoard = std::get<1>(GetParam());
    const Bytes none = failure(INVALID_HASRAM_BLOCK_TYPE);
    for (int transfer = 0; struck; ++transfer) {
        SCOPED_TRACE(transfer);
        startOver();
        write(0, record(1));
        write(1, record(2));
        write(2, record(3));
        if (oneBoard) boards.switchOff(nextMain);
        killAt(transfer, [&] {
            write(0, record(4));
            store->hasramClose(key(1));
            write(3, record(5));
        });

        takeOver(nextMain);
        ASSERT_THAT(read(0), AnyOf(record(1), record(4), oneBoard ? none : record(1)));
        ASSERT_THAT(read(1), AnyOf(record(2), none));
        ASSERT_EQ(read(2), record(3));
        ASSERT_THAT(read(3), AnyOf(record(5), none));
        ASSERT_TRUE(oneBoard || inStep());

        const Bytes found = read(0);
        takeOver(1 - nextMain);
        ASSERT_EQ(read(0), found);
    }
}

TEST_F(SramStore, DeathAtAnyMomentOfARefillLosesNothing) {
    for (int transfer = 0; struck; ++transfer) {
        startOver();
        write(0, record(1, 100000));
        boards.csb[1].wipe();
        killAt(transfer, [&] { store->initSram(qel::NO); });
        takeOver(1);
        ASSERT_TRUE(read(0, 100000) == record(1, 100000)) << transfer;
    }
}

TEST_F(SramStore, SpareLeavesTheRamsAloneAndLoadsThemWhenItTakesOver) {
    Store spare(boards, 1);
    ASSERT_EQ(spare.initSram(qel::NO), 0);
    ASSERT_EQ(write(0, record(1)), 0);
    boards.csb[1] = {};

    boards.role = qel::UNKNOWN_ROLE;
    EXPECT_EQ(spare.initSram(qel::NO), KEST_INVALID_ROLE);
    boards.role = qel::SPARE;
    EXPECT_EQ(spare.initSram(qel::NO), 0);
    EXPECT_EQ(spare.initSram(qel::YES), 0);
    EXPECT_EQ(spare.writeFile(key(3), {"late", 1}), KEST_INVALID_ROLE);
    const auto status = spare.status();
    ASSERT_EQ(status.size(), 2);
    EXPECT_THAT(status.front(), testing::FieldsAre("CS1", qel::FAIL, INVALID_CSB_SRAM_SIGNATURE));
    EXPECT_THAT(status.back(), testing::FieldsAre("CS0", qel::PASS, 0));
    EXPECT_TRUE(boards.csb[1].ram == Bytes(0x20000, '\0'));
    EXPECT_EQ(boards.csb[1].selfTests, 0);

    // What the spare saw is no reason to distrust the RAM once the main has filled it.
    boards.role = qel::MAIN;
    ASSERT_EQ(store->initSram(qel::NO), 0);
    boards.switchOff(0);
    boards.role = qel::BECOMING_MAIN;
    Bytes data;
    EXPECT_EQ(spare.hasramRead(key(0), 3000, data), 0);
    EXPECT_EQ(data, record(1));
}

TEST_F(SramStore, NewMainKeepsTheFileHeadersAndRefusesAFourthFile) {
    ASSERT_EQ(store->writeFile(key(3), {"three", 3}), 0);
    ASSERT_EQ(store->writeFile(key(4), {"four", 4}), 0);
    takeOver(1);
    ASSERT_EQ(store->writeFile(key(5), {"five", 5}), 0);
    ASSERT_EQ(store->writeFile(key(4), {"four again", 44}), 0);
    EXPECT_EQ(store->writeFile(key(6), {"six", 6}), HASRAM_FREE_BLOCKS_NOTAVAIL);
    takeOver(0);

    hasram::StoredFile file;
    EXPECT_EQ(store->readFile(key(3), file), 0);
    EXPECT_THAT(file, testing::FieldsAre("three", 3));
    EXPECT_EQ(store->readFile(key(4), file), 0);
    EXPECT_THAT(file, testing::FieldsAre("four again", 44));
    EXPECT_EQ(store->readFile(key(6), file), INVALID_HASRAM_BLOCK_TYPE);
    store->hasramClose(key(5));
    EXPECT_EQ(store->readFile(key(5), file), INVALID_HASRAM_BLOCK_TYPE);
}

TEST_F(SramStore, DamagedTablesCostOnlyTheKeyTheyConcern) {
    const std::pair<std::size_t, Bytes> damages[] = {
        {608, "junk"}, {613, "\xFF"},  {614, "\7"},      {614, "\2"},
        {615, "\0"s},  {1408, "junk"}, {1920, "___\0"s}, {20, "\xFF\xFF\xFF\xFE"}};
    for (const auto& [offset, bytes] : damages) {
        for (const bool both : {false, true}) {
            SCOPED_TRACE(testing::Message() << offset << " " << both);
            startOver();
            store->writeFile(key(0), {record(1), 1});
            write(1, record(2));
            boards.csb[0].ram.replace(offset, bytes.size(), bytes);
            if (both) boards.csb[1].ram.replace(offset, bytes.size(), bytes);

            takeOver(0);
            hasram::StoredFile file;
            EXPECT_EQ(store->readFile(key(0), file), both ? INVALID_HASRAM_BLOCK_TYPE : 0);
            EXPECT_EQ(read(1), record(2));
            EXPECT_TRUE(inStep());
            store->hasramClose(key(0));
            store->hasramClose(key(1));
            EXPECT_EQ(write(2, record(3, 127996)), 0) << "no block is lost";
        }
    }
}

TEST_F(SramStore, WaitsWhileTorkIsAway) {
    qel::setClockSpeed(1e4);
    for (const int answer : {Status::ServerGone, Status::ServerRestarted}) {
        strikeAt(0, [=] { return answer; });
        EXPECT_EQ(write(0, record(answer)), 0);
        EXPECT_TRUE(inStep());
    }
    EXPECT_TRUE(log.hasText("++   Looping on pLCSBSram->setBytes ..."));
    EXPECT_FALSE(log.has(ERROR_ACCESSING_CSB_SRAM));
}

TEST_F(SramStore, ConcurrentWritersNeverShareABlock) {
    boards.onTransfer = [] { return std::this_thread::yield(), 0; };
    std::vector<std::jthread> writers;
    writers.reserve(7);
    for (int index = 0; index < 7; ++index) {
        writers.emplace_back([this, index] {
            for (unsigned length = 1000; length <= 16000; length += 1000) {
                if (length % 5000 == 0) store->hasramClose(key(index));
                EXPECT_EQ(write(index, record(index, length)), 0);
                EXPECT_TRUE(read(index, length) == record(index, length));
            }
        });
    }
    writers.clear();
    takeOver(1);
    for (int index = 0; index < 7; ++index) EXPECT_TRUE(read(index, 16000) == record(index, 16000));
}

}  // namespace
