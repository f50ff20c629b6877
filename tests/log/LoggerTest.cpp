#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <libQOZ/LogService.h>
#include <platform/base/Status.h>
#include <platform/os/Spawn.h>

#include "log/LogTest.h"
#include "support/ScriptedDoor.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

const std::string STAMP = "[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8} [0-9]{4} ";

// The logger of a process that reads the settings itself, and finds nothing to complain of.
class Logger : public LogTest {
protected:
    Logger() {
        LogService::setToLocalService();
        directory.write(".logger", "file: " + output + "\n");
    }

    const ScriptedDoor daemon{door};
};

TEST_F(Logger, LineHasEveryFieldInItsPlace) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const std::string pid = "[" + std::to_string(getpid()) + "]";

    logFromC(MSG_LOG_ONLY, Severity::Notice, SC_CONFIGURED_AS_MAIN);
    setProgramTag("kest");
    setProgramTag(nullptr);
    setDomainID(0);
    setDomainID(19);
    setMode(static_cast<int>(MsgMode::Terse));
    logFromC(MSG_LOG_ONLY, Severity::Emerg, 0, "cut\rhere");
    std::thread([] { logFromC(MSG_LOG_ONLY, Severity::Err, 0, "other thread\nforged line"); }).join();
    setPlatformType();
    logFromC(MSG_LOG_ONLY, Severity::Err, 0, "%s", std::string(2047, 'x').c_str());

    const Lines lines = linesOf(output);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_THAT(lines[0], MatchesRegex(STAMP + host + " .*"));
    EXPECT_THAT(lines[0],
                EndsWith(" log_tests" + pid + ": [8576 77 NOTICE caller.c 42] SC configured as Main"));
    EXPECT_THAT(lines[1], EndsWith(" kest" + pid + "-A(): [0 77 EMERG] cut"));
    EXPECT_THAT(lines[2], EndsWith(" kest" + pid + ": [0 77 ERR] other thread"));
    EXPECT_THAT(lines[3], HasSubstr(pid + ": [0 77 ERR] xxx"));
    EXPECT_EQ(lines[3].size() - lines[3].find(host, sizeof "Jan  1 00:00:00 2000"), 2047U);
}

TEST_F(Logger, SetterGoesBeforeEnvironmentAndThatBeforeTheSettingsFile) {
    const auto outputNow = [] { return std::string(std::unique_ptr<char[]>(logManager.getLogFile()).get()); };
    const auto settings = [&] {
        return std::tuple(logManager.getLogLevel(), logManager.getLogMode(), outputNow());
    };
    EXPECT_EQ(settings(), std::tuple(Severity::Notice, MsgMode::Verbose, "MSGDAEMON"));

    QEL_LOG(Severity::Info, "dropped");
    QEL_LOG(Severity::Notice, "kept");
    EXPECT_THAT(textsOf(output), ElementsAre("kept"));

    directory.write(".logger", "level:ERR\nmode:TERSE\nfile:/from/file\n");
    EXPECT_EQ(settings(), std::tuple(Severity::Notice, MsgMode::Verbose, output));
    readDotLogger();
    EXPECT_EQ(settings(), std::tuple(Severity::Err, MsgMode::Terse, "/from/file"));

    setenv("QELLOGGER_LEVEL", "warning", 1);
    setenv("QELLOGGER_MODE", "verbose", 1);
    setenv("QELLOGGER_FILE", "/from/environment", 1);
    const auto fromEnvironment = std::tuple(Severity::Err, MsgMode::Verbose, "/from/environment");
    EXPECT_EQ(settings(), fromEnvironment);

    toggleLoggerLevel();
    setLevel(Severity::NotSet);
    setMode(static_cast<int>(MsgMode::Terse));
    setFile("/from/setter");
    EXPECT_EQ(settings(), std::tuple(Severity::Debug, MsgMode::Terse, "/from/setter"));

    toggleLoggerLevel();
    setMode(static_cast<int>(MsgMode::Revert));
    setFile(REVERT_OUTPUT);
    EXPECT_EQ(settings(), fromEnvironment);
    setFile("Revert_Output");
    EXPECT_EQ(outputNow(), "Revert_Output");

    LogManager loadedLater;
    EXPECT_EQ(loadedLater.getLogLevel(), Severity::Warning);
    loadedLater.setLogLevel(Severity::Debug);
    EXPECT_EQ(loadedLater.getLogLevel(), Severity::Debug);
}

TEST_F(Logger, RevertLevelInTheSettingsLetsNoMessagePass) {
    QEL_LOG(Severity::Emerg, "before");
    directory.write(".logger", "file: " + output + "\nlevel: REVERT\n");
    readDotLogger();
    QEL_LOG(Severity::Emerg, "dropped");
    setLevel(Severity::Emerg);
    QEL_LOG(Severity::Emerg, "kept");
    EXPECT_THAT(textsOf(output), ElementsAre("before", "kept"));
}

TEST_F(Logger, CaptureKeepsTheFirstOfTheMostSevereEvenBelowTheLevel) {
    MsgParts_t captured{};
    QEL_LOG(Severity::Err, "before");
    setMsgCapture(1);
    std::thread([] { QEL_LOG(Severity::Emerg, "other thread"); }).join();
    EXPECT_EQ(getCapturedMsg(&captured), Status::NoData);

    QEL_LOG(Severity::Debug, "minor");
    QEL_LOG(Severity::Info, "first");
    QEL_LOG(Severity::Info, "second");
    ASSERT_EQ(getCapturedMsg(&captured), 0);
    EXPECT_STREQ(captured.text, "first");
    EXPECT_EQ(getCapturedMsg(&captured), Status::NoData);
}

TEST_F(Logger, EchoGoesToTheStreamOfItsSeverity) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logFromC(MSG_LOG_AND_ECHO, Severity::Info, 0, "below the level");
    logFromC(MSG_LOG_AND_ECHO, Severity::Notice, 0, "news");
    logFromC(MSG_LOG_AND_ECHO, Severity::Warning, NULL_STRING, "s");
    logFromC(2, Severity::Err, 0, "unknown action");
    setFile("stderr");
    QEL_LOG(Severity::Err, "line");

    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                MatchesRegex("\\[50079\\] Null string: s\n" + STAMP + ".*\\] line\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[0] news\n");
    EXPECT_THAT(textsOf(output), ElementsAre("news", "Null string: s"));
}

TEST_F(Logger, ConsoleDataKeepsEveryByte) {
    using namespace std::string_literals;
    static Lines pieces;
    setHandler([](MsgParts_t* parts) { pieces.emplace_back(parts->text); });
    setFile(MSGDAEMON_OUTPUT);
    setDomainID(DOMAIN);

    for (const std::string& data : {"a\nb\0\0c"s, std::string(2048, 'x')}) {
        pthread_mutex_lock(&consoleMutex);
        consoleMsg(data.data(), data.size());
    }
    EXPECT_THAT(pieces, ElementsAre("a\nb", "", "", "c", std::string(2047, 'x'), "x"));

    std::string written = contentOf(consoleFile);
    std::ranges::replace(written, '\0', '@');
    EXPECT_THAT(written, MatchesRegex(STAMP + "a\nb@@" + STAMP + "c" + STAMP + "x+" + STAMP + "x"));
}

TEST_F(Logger, HandlerThatLogsDoesNotRecurseAndQueuesTenAtMost) {
    setProgramTag("test");
    setHandler([](MsgParts_t*) {
        setHandler(nullptr);
        for (int number = 1; number <= 15; ++number) QEL_LOG(Severity::Err, "%d", number);
    });
    QEL_LOG(Severity::Err, "outer");
    EXPECT_THAT(textsOf(output),
                ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                            "message queue limit exceeded, messages will be dropped", "outer"));
}

// Logs where least is left to rely on.
struct LogsAtBothEnds {
    explicit LogsAtBothEnds(const char* owner) : name(owner) { QEL_LOG(Severity::Err, "%s begins", name); }
    ~LogsAtBothEnds() { QEL_LOG(Severity::Err, "%s ends", name); }
    const char* name;
};

[[maybe_unused]] const bool isTheChild = [] {
    const char* door = std::getenv("DOOR_OF_THE_CHILD");
    if (door == nullptr) return false;
    ZUL_DOOR = door;
    static const LogsAtBothEnds process("process");
    std::thread([] { thread_local const LogsAtBothEnds thread("thread"); }).join();
    std::exit(0);
}();

TEST_F(LogTest, LoggingWorksBeforeMainAndWhileAThreadOrTheProcessEnds) {
    ScriptedDoor daemon(door);
    setenv("DOOR_OF_THE_CHILD", door.c_str(), 1);
    ASSERT_EQ(
        qel::run({.arguments = {std::filesystem::read_symlink("/proc/self/exe")}, .errors = 2}).exitCode(),
        0);

    Lines delivered = daemon.takeRequests();
    std::erase_if(delivered, [](const std::string& request) { return !request.starts_with(wire(0, 0)); });
    EXPECT_THAT(delivered, ElementsAre(HasSubstr("process begins"), HasSubstr("thread begins"),
                                       HasSubstr("thread ends"), HasSubstr("process ends")));
}

}  // namespace
}  // namespace test
