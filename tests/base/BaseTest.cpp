/*
 * Runs the base utilities against real files, threads and the process clock. The file tests each
 * write into a temporary directory of their own and compare what comes back, including the state
 * that tells the end of a file from a failure. The clock tests speed time up or request a stop
 * from another thread, then look at what a sleep did.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <platform/base/Files.h>
#include <platform/base/LineReader.h>
#include <platform/base/QELCLIErrCode.h>
#include <platform/base/QELComponent.h>
#include <platform/base/QELTimer.h>
#include <platform/os/Cancellation.h>

#include "support/TempDir.h"

using namespace std::chrono_literals;
using qel::LineReader;
using testing::ElementsAre;

namespace {

// The loop ends at the end of the file and at a failure alike, so callers look at failed() or
// state() afterwards to tell which it was.
std::vector<std::string> entriesOf(LineReader& file) {
    std::vector<std::string> entries;
    for (std::string line; file.nextEntry(line);) entries.push_back(line);
    return entries;
}

TEST(LineReader, SkipsCommentsAndAnUnfinishedLastLine) {
    const test::TempDir dir;
    // The comment and the blank line give no entry, while the leading blank of " two" is kept. The
    // last line has no newline and is dropped without counting as a failure.
    LineReader file(dir.write("list", "#comment\n\none\n two\nunfinished"));
    EXPECT_THAT(entriesOf(file), ElementsAre("one", " two"));
    EXPECT_FALSE(file.failed());
}

TEST(LineReader, StopsAtALineThatIsTooLongAndCanGoOnAfterIt) {
    const test::TempDir dir;
    const std::string longest(LineReader::MAX_LINE, 'x');
    // The first line has exactly MAX_LINE characters and still passes. The second has one more and
    // stops the reader.
    LineReader file(dir.write("list", longest + "\n" + longest + "y\nafter\n"));
    EXPECT_THAT(entriesOf(file), ElementsAre(longest));
    EXPECT_EQ(file.state(), LineReader::State::LineTooLong);
    EXPECT_EQ(file.lineNumber(), 2);
    // The next call starts after the whole long line, so no remainder of it turns up as an entry.
    EXPECT_THAT(entriesOf(file), ElementsAre("after"));
}

TEST(LineReader, DoesNotTakeAFailureForAnEmptyFile) {
    const test::TempDir dir;
    for (const auto& [path, error] : {std::pair{dir / "missing", ENOENT}, {dir.path(), EISDIR}}) {
        LineReader file(path);
        EXPECT_THAT(entriesOf(file), ElementsAre());
        EXPECT_TRUE(file.failed());
        EXPECT_EQ(file.error(), error);
    }
}

TEST(Files, ReplacingLeavesNoTemporaryFileWhetherItWorksOrNot) {
    const test::TempDir dir;
    const std::string path = dir.write("file", "old and longer");
    dir.write("directory/inside", "");
    // Under this umask a newly created file would end up with 0600 at most, so the 0644 checked
    // below has to be set regardless of it.
    umask(077);

    EXPECT_EQ(qel::replaceFile(path, "new", 0644), 0);
    EXPECT_EQ(qel::replaceFile(dir / "directory", "new", 0644), EISDIR);

    EXPECT_EQ(test::contentOf(path), "new");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
    // The iterator does not descend, so it counts "file" and "directory"; a temporary file left
    // behind would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(QELComponent, IsFoundByItsWholeNameOnly) {
    QELComponent board;
    ASSERT_EQ(board.initComponent("ex17"), 0);
    EXPECT_EQ(board.type, 2);
    EXPECT_EQ(board.instance, 17);
    EXPECT_STREQ(board.msgString(), "EX17");
    for (const char* name : {"EX18", "EX", "CS1x", ""}) EXPECT_EQ(board.initComponent(name), -1) << name;
}

TEST(QELCLIErrCode, NeverTakesAnErrnoForARefusalOrASuccess) {
    EXPECT_EQ(getQELCLIErrCode(0), 0);
    EXPECT_EQ(getQELCLIErrCode(9), 9);
    // ECHILD and EAGAIN are 10 and 11 on Linux, right after the 9 that passes unchanged above, yet
    // they too become 8.
    for (const int result : {-1, 1, ECHILD, EAGAIN, 61, 8528})
        EXPECT_EQ(getQELCLIErrCode(result), 8) << result;
}

TEST(Clock, TimersAndSleepsFollowTheSpeedFactor) {
    // At this factor an hour takes 36 ms of real time, and the decade about 53 minutes, far longer
    // than the test runs.
    qel::setClockSpeed(1e5);
    QELTimer hour;
    QELTimer decade;
    hour.start(3600, 0);
    decade.start(3600L * 24 * 3650, 0);
    qel::sleepFor(1h);
    EXPECT_TRUE(hour.expired());
    EXPECT_FALSE(decade.expired());
}

TEST(Clock, CancellationEndsASleepUnlessItIsDeferred) {
    bool deferredWorkDone = false;
    // The temporary thread is joined at the end of this statement, after request_stop, so the flag
    // can be read below without a lock.
    std::jthread([&](const std::stop_token& token) {
        const qel::CancellationScope scope(token);
        {
            const qel::CancellationDeferred deferred;
            while (!token.stop_requested()) qel::sleepFor(1ms);
            // The stop is already requested here, and the sleep must still return normally because
            // the deferral is in force.
            qel::sleepFor(1ms);
            deferredWorkDone = true;
        }
        EXPECT_THROW(qel::sleepFor(24h), qel::Cancelled);
    }).request_stop();
    EXPECT_TRUE(deferredWorkDone);
}

}  // namespace
