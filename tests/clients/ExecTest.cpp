/*
 * Runs real programs through KESTExec and checks their arguments, output files, identity, limits
 * and results. The caller names a user, a group, files for the two output streams and a time
 * limit; the switch of user happens for the program alone, and the caller keeps its own ids. A
 * result is the exit code of the program, the number of the signal that killed it, 255 if it could
 * not be started, or a KEST code if the user was refused beforehand. PrivateSystem supplies the
 * users and groups, and the log tells which check refused a call.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <libKEST/KESTExec.h>
#include <libQOZ/Log.h>
#include <platform/os/UniqueFd.h>

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/PrivateSystem.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
namespace fs = std::filesystem;

class Exec : public testing::Test {
protected:
    // Like /tmp, the directory lets any user create files but not remove those of others.
    Exec() { fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit); }

    // What the script wrote to standard output.
    std::string shell(const std::string& script, long uid = -1, long gid = -1) {
        // A file left by an earlier call belongs to the user of that call, who may not be the one
        // who has to write it now.
        fs::remove(out);
        EXPECT_EQ(runner.exec({"sh", "-c", script}, {.outFile = out, .uid = uid, .gid = gid}), 0) << script;
        return contentOf(out);
    }

    // Declared first, so it is set up before the log and the directory and taken down after them.
    PrivateSystem system;
    LogCapture log;
    TempDir dir;
    const std::string out = dir / "out";
    const std::string err = dir / "err";
    KESTExec runner{{"other", "listed"}};
};

TEST_F(Exec, SplitsAtBlanksOutsideQuotesAndInterpretsNothing) {
    // A quote counts at the start of an argument and stays part of it: 'a'b becomes two arguments,
    // and c'd e' is split at the blank. An unclosed quote runs to the end of the line. Tabs,
    // variables, semicolons, stars and redirections are passed on as plain text.
    const std::pair<std::string, std::string> cases[] = {
        {"   a   b ", "[a][b]"},
        {"-x 'a  b' \"c 'd\"", "[-x]['a  b'][\"c 'd\"]"},
        {"'a'b c'd e'", "['a'][b][c'd][e']"},
        {"a 'x y", "[a]['x y]"},
        {"a\tb $HOME; * >x", "[a\tb][$HOME;][*][>x]"},
    };
    // printf repeats its format for each argument, so every argument shows up in brackets of its
    // own.
    for (const auto& [line, arguments] : cases) {
        EXPECT_EQ(runner.exec("printf", "printf [%s] " + line, out), 0);
        EXPECT_EQ(contentOf(out), arguments);
    }
    // Arguments given one by one are not split or dropped, not even one with an open quote or an
    // empty one.
    EXPECT_EQ(runner.exec({"printf", "[%s]", "'a b", ""}, {.outFile = out}), 0);
    EXPECT_EQ(contentOf(out), "['a b][]");
}

TEST_F(Exec, CapturesBothStreamsInFilesOfTheUser) {
    ::umask(002);
    // cat returns without output only when standard input is at its end, so this also shows that
    // the program gets no input.
    const std::vector<std::string> command{"sh", "-c", "cat; echo said; echo complained >&2; exit 3"};
    EXPECT_EQ(runner.exec(command, {.outFile = out, .errFile = err, .uid = LISTED_UID}), 3);
    EXPECT_EQ(contentOf(out), "said\n");
    EXPECT_EQ(contentOf(err), "complained\n");
    struct stat file {};
    ASSERT_EQ(::stat(out.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, LISTED_UID);
    // 0666 without the bits of 002 is 0664.
    EXPECT_EQ(file.st_mode & 0777, 0664);

    // Both streams share one file here. Neither may overwrite the other, and what the previous run
    // left has to go.
    EXPECT_EQ(runner.exec(command, {.outFile = out, .errFile = out, .uid = LISTED_UID}), 3);
    EXPECT_EQ(contentOf(out), "said\ncomplained\n");
}

TEST_F(Exec, RunsWhollyAsTheUserWithNoneOfTheDaemonsGroups) {
    // The group is given to the calling process so that it would show up in the lists below if the
    // program inherited it.
    const gid_t ofTheDaemon = 77;
    ASSERT_EQ(::setgroups(1, &ofTheDaemon), 0);
    PrivateSystem::becomeDaemon();
    // The four numbers are the real, effective, saved and file system ids. The unquoted
    // substitution turns tabs and newlines into single blanks.
    const std::string ids = "echo $(grep -E '^(Uid|Gid|Groups)' /proc/$$/status)";

    EXPECT_EQ(shell(ids, LISTED_UID, STAFF_GID),
              "Uid: 4004 4004 4004 4004 Gid: 4100 4100 4100 4100 Groups: 4004 4100\n");
    // Without a group argument the program has group 0, but the supplementary groups are still
    // those of the user.
    EXPECT_EQ(shell(ids, OPERATOR_UID), "Uid: 4002 4002 4002 4002 Gid: 0 0 0 0 Groups: 4002 4102\n");
    EXPECT_EQ(shell(ids, 0), "Uid: 0 0 0 0 Gid: 0 0 0 0 Groups: 0\n");
    EXPECT_EQ(::getuid(), DAEMON_UID);
    EXPECT_EQ(::geteuid(), 0);
}

TEST_F(Exec, RunsNothingForAUserWithNeitherARoleNorAPlaceOnTheList) {
    KESTExec withoutList;
    // The first four rows pass without a list: no change of user, or a user with a role. The
    // listed user needs the list, the stranger is not on it, and 4999 has no account.
    const struct {
        KESTExec& runner;
        long uid;
        int result;
    } cases[] = {
        {withoutList, -1, 0},
        {withoutList, ADMIN_UID, 0},
        {withoutList, OPERATOR_UID, 0},
        {withoutList, SERVICE_UID, 0},
        {withoutList, LISTED_UID, KEST_FUNC_FAILED},
        {runner, LISTED_UID, 0},
        {runner, STRANGER_UID, KEST_INVALID_EXEC_USERNAME},
        {runner, 4999, KEST_FUNC_FAILED},
    };
    for (const auto& [exec, uid, result] : cases) {
        EXPECT_EQ(exec.exec("touch", "touch " + out, uid), result) << uid;
        // The file exists only if touch ran. Removing it also clears the way for the next row.
        EXPECT_EQ(fs::remove(out), result == 0) << uid;
    }
    // The unknown uid accounts for the last two entries: the failed lookup and the refusal that
    // follows from it.
    EXPECT_THAT(log.numbers(),
                ElementsAre(KEST_FUNC_FAILED, KEST_INVALID_EXEC_USERNAME, GETPWUID_FAILED, KEST_FUNC_FAILED));
}

TEST_F(Exec, WithoutRootAUserCanOnlyStayWhoTheyAre) {
    // The saved uid stays 0, which is what allows the return to root at the end of the test.
    ASSERT_EQ(::setresuid(OPERATOR_UID, OPERATOR_UID, 0), 0);
    EXPECT_EQ(runner.exec("true", "true", OPERATOR_UID), 0);
    // A user from the list is turned away before any attempt. The administrator passes that check,
    // and the change of uid itself then fails, which gives 255, as does the change of group.
    EXPECT_EQ(runner.exec("true", "true", LISTED_UID), KEST_INVALID_EUID);
    EXPECT_EQ(runner.exec("true", "true", ADMIN_UID), 255);
    EXPECT_EQ(runner.exec("true", "true", OPERATOR_UID, STAFF_GID), 255);
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
    EXPECT_THAT(log.numbers(), ElementsAre(KEST_INVALID_EUID, KEST_SETUID_FAILED, KEST_SETGID_FAILED));
}

TEST_F(Exec, AProgramThatNeverRanOrWasKilledIsNoSuccess) {
    EXPECT_EQ(runner.exec("no-such-program", "no-such-program"), 255);
    EXPECT_EQ(runner.exec("", "true"), 255);
    // Death by a signal gives the bare signal number, 15 here.
    EXPECT_EQ(runner.exec({"sh", "-c", "kill -TERM $$"}, {}), SIGTERM);
    // The error file cannot be created because its directory is absent, which is errno 2, so the
    // program is not run.
    EXPECT_EQ(runner.exec("true", "true", "", dir / "missing/err"), 255);
    EXPECT_THAT(log.texts(FILE_CREAT_FAILED),
                ElementsAre("file creat failed: file=" + dir / "missing/err" + ", ecode=2"));
}

TEST_F(Exec, WritesToNothingThatWasPlantedAsAnOutputFile) {
    const std::string victim = dir.write("victim", "precious");
    fs::create_symlink(victim, dir / "symbolic");
    // Opening a pipe that has no reader would normally block a writer, so the call must refuse it
    // and not wait.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
    EXPECT_EQ(runner.exec("echo", "echo x", dir / "symbolic"), 255);
    EXPECT_EQ(runner.exec("echo", "echo x", dir / "pipe"), 255);
    // A hard link is a regular file like any proper output file, so checking the file type alone
    // would not reveal it.
    fs::create_hard_link(victim, dir / "hard");
    EXPECT_EQ(runner.exec("echo", "echo x", dir / "hard"), 255);
    EXPECT_EQ(contentOf(victim), "precious");
}

TEST_F(Exec, TheChildInheritsNoDescriptorAndNoSignalState) {
    // Opened without O_CLOEXEC, so a started program would inherit it unless the runner prevents
    // that.
    const qel::UniqueFd leaked(::open("/dev/null", O_RDONLY));
    // Ignored and blocked signals survive exec, so the runner has to reset both for the program.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // The trailing command keeps the shell from replacing itself by ls, whose own open directory
    // would otherwise be listed as well.
    EXPECT_EQ(shell("ls /proc/$$/fd; true"), "0\n1\n2\n");
    EXPECT_EQ(runner.exec({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {.outFile = out}), 0);
    // The last eight digits are the signals 1 to 32; the C library keeps number 32 to itself.
    EXPECT_THAT(contentOf(out), testing::MatchesRegex("SigBlk:\t0+\nSigIgn:\t.*[08]0000000\n"));
}

TEST_F(Exec, TheTimeLimitEndsTheProgramAndAllThatItStarted) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // A reader that is already there lets the program open the pipe for writing without blocking.
    const qel::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));

    EXPECT_EQ(runner.exec({"sh", "-c", "exit 3"}, {.timeLimit = 1h}), 3);
    // The shell waits for a sleep in the background, and that sleep holds the pipe open. Killing
    // the shell alone would leave it running.
    EXPECT_EQ(runner.exec({"sh", "-c", "sleep 100 >" + fifo + " & wait"}, {.timeLimit = 500ms}), SIGKILL);
    char none = 0;
    // A read gives 0 when no process has the pipe open for writing; while a writer lives it fails
    // with EAGAIN.
    EXPECT_TRUE(eventually([&] { return ::read(reader.get(), &none, 1) == 0; })) << "the writer lives on";
}

TEST_F(Exec, AProgramWithATimeLimitDoesNotOutliveACallerThatIsKilled) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const qel::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ChildProcess caller([&] {
        // The newline tells the test that the program runs and holds the pipe. The second exec
        // keeps that same process and its descriptor.
        return runner.exec({"sh", "-c", "exec >" + fifo + "; echo; exec sleep 100"},
                           {.uid = 0, .timeLimit = 1h});
    });

    char byte = 0;
    ASSERT_TRUE(eventually([&] { return ::read(reader.get(), &byte, 1) == 1; }));
    // The time limit is an hour away, so the end of the program can only follow from the death of
    // the caller.
    caller.kill();
    EXPECT_TRUE(eventually([&] { return ::read(reader.get(), &byte, 1) == 0; })) << "the writer lives on";
}

TEST_F(Exec, OverlappingCallsGetTheirOwnResultsAndLeaveTheSignalActions) {
    std::signal(SIGCHLD, SIG_IGN);  // Under which no child could be waited for.
    std::signal(SIGINT, SIG_DFL);
    {
        // Keeps the log busy so that programs are started while another thread may be in the
        // middle of writing to it.
        const std::jthread logger([](const std::stop_token& stop) {
            for (; !stop.stop_requested(); std::this_thread::sleep_for(100us))
                QEL_LOG(Severity::Info, "busy");
        });
        // Declared after the logger, so these threads are joined first and the logging goes on
        // until the last of them is done.
        std::vector<std::jthread> callers;
        for (int code = 1; code <= 8; ++code) {
            callers.emplace_back([this, code] {
                for (int i = 0; i < 10; ++i) {
                    EXPECT_EQ(runner.exec({"sh", "-c", "exit " + std::to_string(code)}, {.uid = LISTED_UID}),
                              code);
                    EXPECT_EQ(runner.exec("true", "true", dir / "missing/out"), 255);
                }
            });
        }
    }
    // Eight callers fail ten times each, and none of the failures may get lost.
    EXPECT_EQ(log.count(FILE_CREAT_FAILED), 80);
    // signal returns the previous action, so each line checks it and resets it at once.
    EXPECT_EQ(std::signal(SIGCHLD, SIG_DFL), SIG_IGN);
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
}

}  // namespace
}  // namespace test
