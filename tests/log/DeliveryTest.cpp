/*
 * Follows log lines from the log call to a scripted daemon, a file or stderr, and checks what
 * arrives, in which order and how often, while the output is absent, held, refusing or changed.
 * Lines that cannot be delivered wait in a queue that keeps ten, and later log calls drain it,
 * even calls whose own line is below the level. The ScriptedDoor plays the daemon: it gives
 * prepared replies, records requests and can be held to imitate a stopped process.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <libQOZ/ZULProxyDotLogger.h>
#include <libQOZ/ZULProxyMsg.h>
#include <platform/os/Cancellation.h>

#include "log/LogTest.h"
#include "support/ChildProcess.h"
#include "support/ScriptedDoor.h"

namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// The texts of the lines among a log daemon's requests.
Lines deliveredTo(ScriptedDoor& daemon) {
    Lines texts;
    // Taking the requests also removes them, so a second call gives just the lines that came since
    // the first.
    for (const std::string& request : daemon.takeRequests()) {
        // Requests for the settings start differently and are skipped. The last character ends the
        // request and is not part of the text.
        if (request.starts_with(wire(0, 0))) texts.push_back(textOf(request.substr(0, request.size() - 1)));
    }
    return texts;
}

// Both ends are included, so numbered(1, 10) has ten lines.
Lines numbered(int first, int last) {
    Lines texts;
    for (int number = first; number <= last; ++number) texts.push_back(std::to_string(number));
    return texts;
}

using Delivery = LogTest;

// Waits end as soon as the awaited thing happens, so the full time is spent only when a test is
// about to fail.
constexpr auto LONG_ENOUGH = std::chrono::seconds(30);

// Lets the logger find out that the daemon answers again, with calls that deliver nothing of their own.
void drainUntil(ScriptedDoor& daemon, Lines& delivered, std::size_t count) {
    // The loop may give up with fewer lines than asked for, so callers have to check what they
    // got.
    const auto deadline = std::chrono::steady_clock::now() + LONG_ENOUGH;
    while (delivered.size() < count && std::chrono::steady_clock::now() < deadline) {
        QEL_LOG(Severity::Debug, "below the level");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The whole batch is kept even if it goes beyond count, so that a line delivered twice
        // shows up in the caller's comparison.
        for (std::string& line : deliveredTo(daemon)) delivered.push_back(std::move(line));
    }
}

TEST_F(Delivery, DaemonIsAskedForTheSettingsOnceAndGetsEachLine) {
    ScriptedDoor daemon(door);
    // The first four replies answer the questions for the settings, in the order of the requests
    // expected below, and the fifth accepts a line.
    daemon.replyWith({wire(0), wire(0, 1), wire(0, 1), wire(0, "msgdaemon"), wire(0, 0)});
    setProgramTag("tag");
    setDomainID(DOMAIN);
    MsgParts_t first{5, "f", "one", Severity::Info, 1, 0, 0};
    // Copied before the first call, because that call leaves the finished line in the text of its
    // parts.
    MsgParts_t second = first;
    logMsgFromParts(&first);
    logMsgFromParts(&second);

    const char* line = first.text;
    EXPECT_THAT(line, HasSubstr("-D(): [0 5 INFO] one"));
    EXPECT_THAT(daemon.takeRequests(), ElementsAre(wire(1, 3), wire(1, 2), wire(1, 1), wire(1, 0),
                                                   wire(0, 0, 3, 0, line), wire(0, 0, 3, 0, line)));
}

TEST_F(Delivery, UnsoundSettingsFromTheDaemonGiveTheDefaults) {
    ScriptedDoor daemon(door);
    ZULProxyDotLogger settings;
    // A value that is too high, one that is negative, none at all, and a 1 that must be ignored
    // because its status is 51.
    for (const std::string& reply : {wire(0, 12), wire(0, -1), wire(0), wire(51, 1)}) {
        daemon.replyWith(reply);
        EXPECT_EQ(settings.getLoggerLevel(), Severity::Notice);
        EXPECT_EQ(settings.getLoggerMode(), MsgMode::Verbose);
        // The caller owns the returned array, so the unique_ptr has to free it.
        EXPECT_STREQ(std::unique_ptr<char[]>(settings.getLoggerFile()).get(), "MSGDAEMON");
    }
}

TEST_F(Delivery, TenLinesOutlastTheDaemonsAbsenceAndNoneComesTwice) {
    setProgramTag("test");
    for (int number = 1; number <= 15; ++number) QEL_LOG(Severity::Err, "%d", number);

    ScriptedDoor daemon(door);
    QEL_LOG(Severity::Debug, "this call finds the old door dead and opens the new one");
    QEL_LOG(Severity::Debug, "a line that is dropped drains the queues too");
    const Lines waiting = deliveredTo(daemon);
    ASSERT_EQ(waiting.size(), 21U);
    EXPECT_THAT(waiting[0], HasSubstr("file open failed"));
    EXPECT_THAT(waiting[10], HasSubstr("queue limit exceeded"));
    EXPECT_EQ(Lines(waiting.begin() + 11, waiting.end()), numbered(1, 10));

    QEL_LOG(Severity::Err, "new");
    EXPECT_THAT(deliveredTo(daemon), ElementsAre("new"));
}

TEST_F(Delivery, StoppedDaemonHoldsUpNoLogCallAndGetsTheKeptLinesInOrderOnceItGoesOn) {
    ScriptedDoor daemon(door);
    // Gets the logger past its set-up and its questions for the settings, so that the hold below
    // meets a plain line.
    QEL_LOG(Severity::Err, "0");
    deliveredTo(daemon);

    daemon.hold();
    // Logging runs in a thread of its own, so that a call that hangs fails the test instead of
    // stopping it.
    auto logging = std::async(std::launch::async, [] {
        for (int number = 1; number <= 15; ++number) QEL_LOG(Severity::Err, "%d", number);
    });
    const bool returned = logging.wait_for(LONG_ENOUGH) == std::future_status::ready;
    // Has to come before the assertion: the future's destructor waits for its task, which could
    // not end while the daemon is held.
    daemon.hold(false);
    ASSERT_TRUE(returned) << "a log call waited for the stopped daemon";

    // The first line was on its way all along: it arrives once, before the notices of the five lines
    // that found the queue full.
    Lines delivered;
    drainUntil(daemon, delivered, 15);
    ASSERT_EQ(delivered.size(), 15U);
    EXPECT_EQ(delivered[0], "1");
    for (std::size_t notice = 1; notice <= 5; ++notice)
        EXPECT_THAT(delivered[notice], HasSubstr("queue limit exceeded"));
    EXPECT_EQ(Lines(delivered.begin() + 6, delivered.end()), numbered(2, 10));

    QEL_LOG(Severity::Err, "new");
    EXPECT_THAT(deliveredTo(daemon), ElementsAre("new"));
}

TEST_F(Delivery, DaemonStoppedBeforeTheFirstLineHoldsUpNeitherItNorARereadOfTheSettings) {
    ScriptedDoor daemon(door);
    // Held before any line was logged, so even the questions for the settings meet a daemon that
    // does not answer.
    daemon.hold();
    auto logging = std::async(std::launch::async, [] {
        QEL_LOG(Severity::Err, "first");
        readDotLogger();
    });
    const bool returned = logging.wait_for(LONG_ENOUGH) == std::future_status::ready;
    daemon.hold(false);
    ASSERT_TRUE(returned) << "the settings were waited for";

    Lines delivered;
    drainUntil(daemon, delivered, 1);
    EXPECT_THAT(delivered, ElementsAre("first"));
}

TEST_F(Delivery, LinesKeptForAFileThatCannotBeWrittenGoWhereTheOutputIsNow) {
    const ScriptedDoor daemon(door);
    setFile((directory / "missing/file").c_str());
    for (int number = 1; number <= 12; ++number) QEL_LOG(Severity::Err, "%d", number);

    setFile(output.c_str());
    QEL_LOG(Severity::Err, "new");
    Lines expected{"message queue limit exceeded, messages will be dropped"};
    expected.push_back(expected.front());
    for (const std::string& line : numbered(1, 10)) expected.push_back(line);
    expected.push_back("new");
    EXPECT_EQ(textsOf(output), expected);
}

TEST_F(Delivery, LineStuckOnItsWayToAStoppedDaemonHoldsUpNoneOfThoseForTheNewOutput) {
    ScriptedDoor daemon(door);
    QEL_LOG(Severity::Err, "0");
    deliveredTo(daemon);

    daemon.hold();
    QEL_LOG(Severity::Err, "stuck");
    setFile("STDERR");
    testing::internal::CaptureStderr();
    // Twice what the queue keeps, so if the stuck line blocked the queue, some of these would be
    // missing.
    for (int number = 1; number <= 20; ++number) QEL_LOG(Severity::Err, "%d", number);
    Lines written;
    std::istringstream stderrLines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(stderrLines, line);) written.push_back(textOf(line));
    EXPECT_EQ(written, numbered(1, 20));

    // The one that was on its way arrives once, where it was going.
    daemon.hold(false);
    setFile("MSGDAEMON");
    Lines delivered;
    drainUntil(daemon, delivered, 1);
    EXPECT_THAT(delivered, ElementsAre("stuck"));
}

TEST_F(Delivery, RefusedLineIsSentAgainBeforeNewerOnes) {
    ScriptedDoor daemon(door);
    QEL_LOG(Severity::Err, "0");
    daemon.replyWith({wire(0, 5), wire(0, 5), wire(0, 0)});
    for (int number = 1; number <= 3; ++number) QEL_LOG(Severity::Err, "%d", number);
    EXPECT_THAT(deliveredTo(daemon), ElementsAre("0", "1", "1", "1", "2", "3"));
}

TEST_F(Delivery, ThreadsThatDrainTogetherNeitherRepeatNorLoseALine) {
    ScriptedDoor daemon(door);
    for (int round = 0; round < 20; ++round) {
        // The directory is missing, so the ten lines fill the queue without overflowing it; once
        // the directory exists, the next log call can write them.
        setFile((directory / "missing/file").c_str());
        for (int number = 1; number <= 10; ++number) QEL_LOG(Severity::Err, "%d", number);
        std::filesystem::create_directory(directory / "missing");
        {
            // Each thread counts itself down and spins until all four have arrived, so that they
            // drain at the same moment. The counter is declared before the threads because it must
            // outlive them, and the end of the block joins them before the file is read.
            std::atomic<int> waiting = 4;
            std::vector<std::jthread> threads(waiting);
            for (std::jthread& thread : threads) {
                thread = std::jthread([&] {
                    for (--waiting; waiting > 0;) std::this_thread::yield();
                    QEL_LOG(Severity::Debug, "drain");
                });
            }
        }
        ASSERT_EQ(textsOf(directory / "missing/file"), numbered(1, 10));
        std::filesystem::remove_all(directory / "missing");
    }
}

TEST_F(Delivery, LoggingLeavesARequestAReplyAndErrnoAlone) {
    ScriptedDoor daemon(door);
    ScriptedDoor other(directory / "other");
    other.replyWith(wire(0, 11, 22));
    DoorClient client;
    client.doorClientInit((directory / "other").c_str(), 4);

    client.setMethodID(5);
    client.setParam(6);
    // The request is half built here: its method and first parameter are set, the second is not.
    // The logger's own requests must not mix with it.
    QEL_LOG(Severity::Err, "while building");
    client.setParam(7);
    ASSERT_EQ(client.doorCall(), 0);
    EXPECT_THAT(other.takeRequests(), ElementsAre(wire(4, 5, 6, 7)));

    int first = 0;
    int second = 0;
    client.getReturn(first);
    // A file that cannot be opened makes the logger run into errors of its own, which must not
    // show in the caller's errno.
    setFile((directory / "missing/file").c_str());
    errno = EDOM;
    QEL_LOG(Severity::Err, "while reading");
    EXPECT_EQ(errno, EDOM);
    // Talks to the log daemon between the two reads of one reply; the second read must still find
    // 22.
    readDotLogger();
    client.getReturn(second);
    EXPECT_EQ(std::pair(first, second), std::pair(11, 22));
}

TEST_F(Delivery, CancelledThreadStillLogsThoughTheLoggerHasToSleep) {
    setFile(output.c_str());
    std::stop_source cancellation;
    // Requested before the scope begins, so the thread already counts as cancelled when it logs.
    cancellation.request_stop();
    const qel::CancellationScope cancelled(cancellation.get_token());

    QEL_LOG(Severity::Err, "last words");
    EXPECT_THAT(textsOf(output), Contains("last words"));
}

TEST_F(Delivery, ProxyThatCannotBeSetUpIsNoSuccessfulExit) {
    ZUL_DOOR = "";
    // The log call is expected to end the process, hence the child; if it came back, the child
    // would return 0.
    ChildProcess child([] {
        QEL_LOG(Severity::Err, "anything");
        return 0;
    });
    EXPECT_EQ(child.wait(), EXIT_FAILURE);
}

}  // namespace
}  // namespace test
