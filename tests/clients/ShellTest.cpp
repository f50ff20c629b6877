#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include <libKEST/ShellQuote.h>
#include <libKEST/exec/WaitStatus.h>
#include <libKEST/kestUtils.h>
#include <platform/base/Files.h>
#include <platform/base/SafeProcess.h>

#include "support/LogCapture.h"
#include "support/PrivateSystem.h"

namespace test {
namespace {

using namespace std::chrono_literals;

class Shell : public testing::Test {
protected:
    static std::string outputOf(const std::string& command, int exitCode = 0) {
        std::string output;
        std::FILE* stream = popen_safe(command.c_str(), "r");
        if (stream == nullptr) return "not started";
        qel::readAll(::fileno(stream), output);
        EXPECT_EQ(pclose_safe(stream), exitCode) << command;
        return output;
    }

    PrivateSystem system;
    LogCapture log;
    int exitStatus = 99;
};

TEST_F(Shell, CommandsOfTheDaemonKeepItsEffectiveUser) {
    PrivateSystem::becomeDaemon();
    EXPECT_EQ(outputOf("id -u; id -ru; exit 5", 5), "0\n0\n");
    EXPECT_EQ(kestSystem("test $(id -u) = 0"), 0);

    std::string output;
    EXPECT_EQ(qel::readCommandOutput({"id", "-ru"}, output).exitCode(), 0);
    EXPECT_EQ(output, "0\n");
}

TEST_F(Shell, SystemGivesTheExitCodeOrTheSignal) {
    EXPECT_EQ(kestSystem("exit 7"), 7);
    EXPECT_EQ(kestSystem("kill -KILL $$"), SIGKILL);
    EXPECT_NE(kestSystem(nullptr), 0);

    std::signal(SIGCHLD, SIG_IGN);
    EXPECT_EQ(kestSystem("true"), SYSTEM_FAILED);
    EXPECT_THAT(log.texts(SYSTEM_FAILED), testing::ElementsAre("system(3C) failed - errno = 10"));
}

// Where a real core file would go is up to the host.
TEST_F(Shell, ACoreFileIsReportedWithItsSignal) {
    EXPECT_EQ(qel::decodeWaitStatus(SIGSEGV | WCOREFLAG), SYSTEM_FAILED);
    EXPECT_TRUE(log.hasText("signal no. = 11"));
}

TEST_F(Shell, OutputIsReadAlsoByAProcessWithoutStandardStreams) {
    const int saved[] = {::dup(0), ::dup(1), ::dup(2)};
    for (const int fd : {0, 1, 2}) ::close(fd);
    const std::string output = outputOf("cat && echo heard && echo unheard >&2");
    std::string none;
    const qel::Outcome missing = qel::readCommandOutput({"no-such-program"}, none);
    for (const int fd : {0, 1, 2}) ::dup2(saved[fd], fd);

    EXPECT_EQ(output, "heard\n");
    EXPECT_EQ(missing.error, ENOENT);
}

TEST_F(Shell, AQuotedWordSurvivesTwoShells) {
    for (const std::string word : {"", "a  b", "it's", "''\\", "$(echo x) `echo y`; \"*\" \n#~"}) {
        const std::string inner = "printf [%s] " + qel::shellQuote(word);
        EXPECT_EQ(outputOf("sh -c " + qel::shellQuote(inner)), "[" + word + "]");
    }
}

TEST_F(Shell, OnlyAStatusThatCameBackCountsAsTheRemoteCommands) {
    // As the real one, it ends with 0 whatever its command did.
    system.installScript("rsh", R"sh([ "$1 $2" = '-n peer $(x)' ] || exit 1; sh -c "$3"; exit 0)sh");
    constexpr int UNTOUCHED = 99;
    const struct {
        const char* command;
        int result;
        int exitStatus;
    } cases[] = {
        {"test 'a  $b' = \"a  \\$b\"", 0, 0},
        {"(exit 3)", -1, 3},
        {"printf return_status=0; false", -1, 1},
        {"yes | head -c 200000", 0, 0},
        {"exit 0", KEST_BAD_EXIT_CODE, 0},
        {"echo return_status=0x; exit", KEST_BAD_EXIT_CODE, 0},
        {"echo return_status=7up; exit", KEST_BAD_EXIT_CODE, 7},
        {"", -1, UNTOUCHED},
    };
    for (const auto& [command, result, status] : cases) {
        exitStatus = UNTOUCHED;
        EXPECT_EQ(kestRshCommand("peer $(x)", command, exitStatus), result) << command;
        EXPECT_EQ(exitStatus, status) << command;
    }
    EXPECT_EQ(kestRshCommand("unreachable", "true", exitStatus), KEST_BAD_EXIT_CODE);
    EXPECT_EQ(qel::rshCommand("peer $(x)", "echo return_status=0; sleep 1000", exitStatus, 300ms),
              KEST_BAD_EXIT_CODE);
    EXPECT_EQ(log.count(KEST_BAD_EXIT_CODE), 5);
}

TEST_F(Shell, RemoteStatusIsHandedBackAlsoWhenTheRemoteShellsEndCannotBeCollected) {
    system.installScript("rsh", R"sh(sh -c "$3"; exit 0)sh");
    // Children that nobody waits for are gone before anybody can.
    const auto previous = std::signal(SIGCHLD, SIG_IGN);
    const int result = kestRshCommand("peer", "false", exitStatus);
    std::signal(SIGCHLD, previous);

    EXPECT_EQ(result, PIPE_CLOSE_FAILED);
    EXPECT_EQ(exitStatus, 1);
    EXPECT_THAT(log.texts(PIPE_CLOSE_FAILED), testing::SizeIs(1));
}

}  // namespace
}  // namespace test
