/*
 * Checks how the self-test verdict is read from its file, and how KESTPCIBridge treats a silent
 * peer whose self-test failed. The Recovery fixture scripts the replies of tork, runs one pass and
 * then counts the requests and log messages. Giving up must leave both a message and a marker
 * file.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "failover/FOConfig.h"
#include "failover/KESTPCIBridge.h"
#include "failover/status/PostStatus.h"
#include "machine/UnstartedDaemon.h"

namespace test {
namespace {

TEST(PostStatus, LastWholeLineOfTheSelfTestsFileIsItsVerdict) {
    struct Case {
        std::string content;
        qel::PassFail before, after;
        int rc = 0;
    };
    // Blank lines and lines starting with # are skipped. A last line without its newline does not
    // count, so the verdict keeps its earlier value, as it does for an empty file or an overlong
    // line. "FAILED " with a trailing space is not a failure and reads as PASS.
    const Case cases[]{
        {"# self-test\nFAILED\nPASSED\n", qel::FAIL, qel::PASS},
        {"PASSED\nFAILED\n\n# PASSED\n", qel::PASS, qel::FAIL},
        {"FAILED \n", qel::FAIL, qel::PASS},
        {"FAILED", qel::PASS, qel::PASS},
        {"", qel::FAIL, qel::FAIL},
        {std::string(1024, 'x') + "\nFAILED\n", qel::PASS, qel::PASS, FILE_PARSING_FAILED},
    };
    const LogCapture log;
    const TempDir directory;
    qel::PassFail verdict = qel::PASS;
    EXPECT_EQ(readPostStatus(directory / "status", verdict), std::nullopt);

    for (const Case& each : cases) {
        verdict = each.before;
        EXPECT_EQ(readPostStatus(directory.write("status", each.content), verdict), each.rc) << each.content;
        EXPECT_EQ(verdict, each.after) << each.content;
    }
    // The loop has left status as a regular file, so a path below it cannot be looked up. That is
    // an error, unlike the merely absent file above, which gives nullopt.
    EXPECT_EQ(readPostStatus(directory / "status/below", verdict), FILE_STAT_FAILED);
}

class Recovery : public UnstartedDaemon {
protected:
    Recovery() : UnstartedDaemon("HEARTBEAT_INTERVAL 1\n") {
        // The pointer stays good for the fixture's life, since marker is const and is initialized
        // before this body runs.
        FAILOVER_STATE_DEACTIVATED = marker.c_str();
        pFOConfig = &roleConfig;
        machine.stop(TORK_DOOR);
    }

    // One pass, for a silent peer whose self-test has failed. Gives how often tork was asked to reset it.
    long recover(const std::vector<std::string>& repliesFromTheResetOn) {
        // To the look for a heartbeat: the clear, then three looks that find none.
        std::vector<std::string> replies{wire(0, 0, qel::MAIN), wire(0, 0)};
        for (int look = 0; look < 3; ++look)
            replies.insert(replies.end(), {wire(0, 0, qel::MAIN), wire(0, 0, 0)});
        // Two replies and three looks of two each make 8, so the request at index 8 is the first
        // reset. Equal requests are counted as further resets.
        const std::size_t firstReset = replies.size();
        replies.insert(replies.end(), repliesFromTheResetOn.begin(), repliesFromTheResetOn.end());
        ScriptedDoor tork(TORK_DOOR);
        tork.replyWith(replies);
        // The newline is needed: readPostStatus ignores a last line without one.
        machine.directory.write("data/.failover/local/.scpost_status", "FAILED\n");

        KESTPCIBridge().threadFunction();
        const std::vector<std::string> requests = tork.takeRequests();
        return std::ranges::count(requests, requests.at(firstReset));
    }

    bool gaveUp() const { return log.count(MSG_7315062_3) == 1 && std::filesystem::exists(marker); }

    const std::string refused = wire(0, EIO);
    const std::string marker = machine.directory / "deactivated";
    FOConfig roleConfig;
};

TEST_F(Recovery, PeerThatCannotBePoweredOffIsResetOnceMoreAndGivenUp) {
    // The single refusal has to serve for both resets and for the three dunmor attempts between or
    // after them.
    EXPECT_EQ(recover({refused}), 2);
    EXPECT_THAT(log.texts(ATTEMPT_DUNMOR_FAILED),
                testing::AllOf(testing::SizeIs(3), testing::Each("Attempt to dunmor SC0 failed")));
    EXPECT_FALSE(log.has(MSG_7315062_2));
    EXPECT_TRUE(gaveUp());
}

TEST_F(Recovery, PowerControlLeavesTheDaemonUpWhileItsSettingsFileIsAway) {
    // As while an administrator edits it: read at start, and not to be read again until SIGHUP.
    std::filesystem::remove(settingsFile);
    EXPECT_EQ(recover({refused}), 2);
    EXPECT_EQ(log.count(ATTEMPT_DUNMOR_FAILED), 3);
    EXPECT_TRUE(gaveUp());
}

TEST_F(Recovery, PeerThatCannotBePoweredOnIsGivenUpWithoutAnotherCycle) {
    const std::string poweredOff = wire(0, 0);
    // The third reply accepts, so no dunmor failure is logged; the last refusal then meets all
    // three brisel attempts. The count of 1 shows that no second reset follows.
    EXPECT_EQ(recover({refused, refused, poweredOff, refused}), 1);
    EXPECT_EQ(log.count(ATTEMPT_BRISEL_FAILED), 3);
    EXPECT_FALSE(log.has(ATTEMPT_DUNMOR_FAILED));
    EXPECT_TRUE(gaveUp());
}

}  // namespace
}  // namespace test
