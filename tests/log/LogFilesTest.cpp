/*
 * Uses LogMessage as the log daemon does, on real files in a test directory, and checks which file
 * a line goes to, its time stamp, the rotation of full files, the locking, and the reset of a
 * domain. The fixture makes the log service local, and its write helper sets domain, type and text
 * before it has the line written. Limits on size and archives come from a zul_tuning file, which
 * has to be in place before the lines it governs.
 */
#include <fcntl.h>

#include <thread>

#include <libQOZ/LogMessage.h>
#include <libQOZ/LogService.h>
#include <platform/base/Status.h>

#include "log/LogTest.h"
#include "support/LogCapture.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;

// As in the log daemon.
class LogFiles : public LogTest {
protected:
    LogFiles() { LogService::setToLocalService(); }

    int write(qel::DomainID_t domain, DomainMsgType type, const std::string& text) {
        EXPECT_EQ(daemon.setLocalDmnID(domain), 0);
        EXPECT_EQ(daemon.setLocalDmnMsgType(type), 0);
        EXPECT_EQ(daemon.setLocalStringVal(text.c_str()), 0);
        return daemon.writeToLog();
    }

    int write(const std::string& text) { return write(DOMAIN, DomainMsgType::Messages, text); }

    LogMessage daemon;
};

TEST_F(LogFiles, EachLineGoesToItsFileAlsoWhenThatWasRemovedOrReplaced) {
    const LogCapture log;
    // A message with nothing set counts as a success, yet creates no file.
    EXPECT_EQ(daemon.writeToLog(), 0);
    EXPECT_FALSE(fs::exists(platformFile));
    EXPECT_EQ(daemon.setLocalDmnID(static_cast<qel::DomainID_t>(19)), Status::BadArgument);
    EXPECT_EQ(daemon.setLocalDmnMsgType(DomainMsgType::Platform), Status::BadArgument);
    EXPECT_EQ(daemon.setLocalStringVal(nullptr), Status::BadArgument);

    write(qel::PLATFORM, DomainMsgType::Messages, "platform");
    // What the setters refuse, the constructor takes: a message of type Platform or of an unknown
    // domain ends up in the platform file. The one without an output is dropped, which leaves
    // three lines.
    LogMessage("by type", DOMAIN, DomainMsgType::Platform, "MSGDAEMON").writeToLog();
    LogMessage("no such domain", static_cast<qel::DomainID_t>(-1), DomainMsgType::Messages, "MSGDAEMON")
        .writeToLog();
    LogMessage("no output", qel::PLATFORM, DomainMsgType::Messages, nullptr).writeToLog();
    EXPECT_THAT(linesOf(platformFile),
                ElementsAre(EndsWith(" platform"), EndsWith("by type"), EndsWith("domain")));

    write("first");
    fs::remove(domainFile);
    write("second");
    EXPECT_THAT(linesOf(domainFile), ElementsAre(EndsWith("second")));
    fs::remove(domainFile);
    directory.write("messages", "theirs\n");
    write("third");
    EXPECT_THAT(linesOf(domainFile), ElementsAre("theirs", EndsWith("third")));
}

// In the first and last days of a year the year of its weeks may be another.
TEST_F(LogFiles, TimeStampGivesTheCalendarYear) {
    const auto stampOf = [](int year, int month, int day) {
        std::tm date{};
        date.tm_hour = 3, date.tm_min = 4, date.tm_sec = 5;
        date.tm_mday = day, date.tm_mon = month - 1, date.tm_year = year - 1900;
        // Fills in the weekday and the day of the year, from which a year of weeks would be
        // calculated.
        std::mktime(&date);
        char text[64];
        return std::string(text, std::strftime(text, sizeof text, TIME_FORMAT, &date));
    };
    // January 3, 2027 is a Sunday in the last ISO week of 2026, and December 29, 2025 is a Monday
    // in the first one of 2026, so a year of weeks would be wrong for both. On January 10, 2021
    // the two years agree.
    EXPECT_EQ(stampOf(2027, 1, 3), "Jan  3 03:04:05 2027 ");
    EXPECT_EQ(stampOf(2025, 12, 29), "Dec 29 03:04:05 2025 ");
    EXPECT_EQ(stampOf(2021, 1, 10), "Jan 10 03:04:05 2021 ");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    write("dated");
    const std::string line = linesOf(domainFile).at(0);
    EXPECT_THAT(line, testing::MatchesRegex("[A-Z][a-z][a-z] [ 1-3][0-9] [0-9:]{8} [0-9]{4} .*dated"))
        << line;
    // Month, day and time with their spaces take 16 characters, so the year starts at index 16.
    EXPECT_EQ(line.substr(16, 5), std::to_string(local.tm_year + 1900) + ' ') << line;
}

TEST_F(LogFiles, FullFileMovesDownItsArchivesAndTheOldestGoes) {
    const LogCapture log;
    directory.write("zul_tuning", "message_log_size = 1\nmessage_log_count = 12\nconsole_log_size = 2\n");
    // The stamp has 21 characters, and the terminating null that sizeof counts stands in for the
    // newline.
    const std::size_t decoration = sizeof "Jan  1 00:00:00 2000 ";

    // Gives a file of 1023 bytes, one short of the limit of 1024, so it stays. The 1500 characters
    // for the console are above that limit but below the console's own 2048.
    write(std::string(1023 - decoration, 'x'));
    write(DOMAIN, DomainMsgType::Console, std::string(1500, 'x'));
    EXPECT_TRUE(fs::exists(domainFile) && fs::exists(consoleFile));
    fs::remove(domainFile);

    // Each of the 14 lines fills its file to exactly 1024 bytes and moves it away at once. Archive
    // 0 ends with n and archive 11 with c; a and b have dropped off the end.
    for (char letter = 'a'; letter <= 'n'; ++letter) write(std::string(1024 - decoration, letter));
    EXPECT_FALSE(fs::exists(domainFile) || fs::exists(domainFile + ".12"));
    for (int index = 0; index < 12; ++index) {
        EXPECT_THAT(linesOf(domainFile + '.' + std::to_string(index)),
                    ElementsAre(EndsWith(std::string(9, static_cast<char>('n' - index)))));
    }
}

TEST_F(LogFiles, ThreadsLoseNoLineToARotation) {
    const LogCapture log;
    // 400 lines of 26 bytes are about 10 KB, far less than 50 archives hold, so a missing line
    // cannot be one that was rotated out.
    directory.write("zul_tuning", "message_log_size = 1\nmessage_log_count = 50\n");
    {
        std::vector<std::jthread> threads(4);
        for (std::jthread& thread : threads) {
            thread = std::jthread([this] {
                for (int count = 0; count < 100; ++count) write("line");
            });
        }
    }
    std::size_t lines = linesOf(domainFile).size();
    for (int index = 0; index < 50; ++index)
        lines += linesOf(domainFile + '.' + std::to_string(index)).size();
    EXPECT_EQ(lines, 400U);
}

TEST_F(LogFiles, AnotherProcessesLockDropsTheLineAndOursIsNotLeftBehind) {
    const LogCapture log;
    write("kept");

    const int file = open(domainFile.c_str(), O_WRONLY);
    // Zeroed, it covers the file from its start to its end, however long it gets, and has the
    // l_pid of 0 that this kind of lock demands.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    // A lock of this kind conflicts even with those of its own process.
    ASSERT_EQ(fcntl(file, F_OFD_SETLK, &whole), 0);
    // Dropping a line is no error for the writer, whereas a reset under the same lock throws.
    EXPECT_EQ(write("dropped"), 0);
    EXPECT_THAT([&] { daemon.setDefaultLog(DOMAIN); }, testing::Throws<int>(QOZ_FILE_LOCK_FAILED));
    close(file);

    write("kept too");
    EXPECT_THAT(linesOf(domainFile), ElementsAre(EndsWith("kept"), EndsWith("kept too")));
}

// Here the complaints about a file are bound for that very file.
TEST_F(LogFiles, DaemonDoesNotHangOnItsOwnComplaints) {
    directory.write("zul_tuning", "nonsense\n");
    // A directory in the file's place makes every attempt to open the file fail.
    fs::create_directory(platformFile);
    EXPECT_EQ(write(qel::PLATFORM, DomainMsgType::Messages, "lost"), 0);
    QEL_LOG(Severity::Err, "lost too");

    fs::remove(platformFile);
    QEL_LOG(Severity::Err, "written");
    EXPECT_THAT(textsOf(platformFile), Contains("written"));
}

TEST_F(LogFiles, ResettingADomainEmptiesItsFilesButMakesNone) {
    const LogCapture log;
    write("old");
    // The reset removes archives with one digit, 0 and 9 among them; messages.10 is beyond its
    // reach and is still there at the end.
    for (const char* name : {"messages.0", "messages.9", "messages.10", "console.3"})
        directory.write(name, "x");

    EXPECT_EQ(daemon.setDefaultLog(qel::PLATFORM), -1);
    EXPECT_EQ(daemon.setDefaultLog(DOMAIN), 0);
    write("new");
    EXPECT_THAT(linesOf(domainFile), ElementsAre(EndsWith("new")));
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(directory.path()), {}),
                testing::UnorderedElementsAre(domainFile, domainFile + ".10"));

    // Makes console.1 a directory with something in it, which cannot be removed like a file.
    directory.write("console.1/in the way", "x");
    EXPECT_THAT([&] { daemon.setDefaultLog(DOMAIN); }, testing::Throws<int>(QOZ_FILE_REMOVE_FAILED));
    EXPECT_TRUE(log.has(QOZ_FILE_REMOVE_FAILED, Severity::Err));
}

}  // namespace
}  // namespace test
