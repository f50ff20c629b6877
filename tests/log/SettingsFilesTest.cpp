#include <sys/prctl.h>

#include <libQOZ/DotLogger.h>
#include <libQOZ/PSInfo.h>
#include <libQOZ/ZULTunerInterpreter.h>
#include <libQOZ/ZULTunerManager.h>

#include "log/LogTest.h"
#include "support/LogCapture.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

class SettingsFiles : public LogTest {
protected:
    LogCapture log;
};

TEST_F(SettingsFiles, DirectivesAreTakenAndABadOneCostsOnlyItsLine) {
    struct Case {
        std::string content;
        Severity_t level;
        std::string complaint;  // How it ends.
    };
    const std::vector<Case> cases{
        {"level : warning\n", Severity::Warning, ""},
        {"level:ERR\n\n#level:INFO\n \t: x\n:::\n", Severity::Err, ""},
        {"level:ERR\n::LEVEL::\tREVERT :rest\n", Severity::Revert, ""},
        {"level: REVERT\n", Severity::Revert, ""},
        {"level:ERR\nlevel:INFO", Severity::Err, ""},
        {"level:" + std::string(246, ' ') + "ERR\n", Severity::Err, ""},
        {"\n" + std::string(256, '#') + "\nlevel:ERR\n", Severity::Err, "line=2"},
        {"level:loud\n", Severity::Notice, "argument=loud"},
        {"level:NULL\n", Severity::Notice, "argument=NULL"},
        {"mode:REVERT\n", Severity::Notice, "argument=REVERT"},
        {"level:ERR INFO\n", Severity::Notice, "argument=ERR"},
        {"file\n", Severity::Notice, "argument="},
        {"file /var/tmp/x\n", Severity::Notice, "directive=file"},
        {"colour:red\nlevel:ERR\n", Severity::Err, "directive=colour"},
        {"  # level:ERR\n", Severity::Notice, "directive=#"},
    };
    DotLogger settings;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.content);
        directory.write(".logger", each.content);
        log.clear();
        settings.readDotLogger();
        EXPECT_EQ(settings.getLoggerLevel(), each.level);
        ASSERT_EQ(log.messages().size(), each.complaint.empty() ? 0U : 1U);
        for (const LoggedMessage& message : log.messages())
            EXPECT_THAT(message.text, EndsWith(each.complaint));
    }
}

TEST_F(SettingsFiles, TuningLinesSetTheirValueOrKeepTheDefault) {
    struct Case {
        std::string content;
        int value;
        std::vector<int> complaints;
    };
    constexpr int DEFAULT = 2500;
    const std::vector<Case> cases{
        {"CONSOLE_LOG_SIZE=5000", 5000, {}},
        {"# x\n% y\n\n\t console_log_size = 12 kb\n", 12, {}},
        {"console_log_size = 1+ 000\n", 1000, {}},
        {"console_log_size = ++5\n", 5, {TUNING_INVALID_VALUE}},
        {"console_log_size = -5\n", DEFAULT, {TUNING_INVALID_VALUE}},
        {"console_log_size = 7\nconsole_log_size = 12kb\n", DEFAULT, {TUNING_INVALID_VALUE}},
        {"console_log_size = 4294967297\n", DEFAULT, {TUNING_INVALID_VALUE}},
        {"console_log_size 5000\n", DEFAULT, {TUNING_SYNTAX_ERR}},
        {"= 1\nconsole_log = 2\nconsole_log_size = 3\n", 3, {TUNING_PARAM_UNKNOWN, TUNING_PARAM_UNKNOWN}},
        {std::string(79, '#') + "\nconsole_log_size=1\n" + std::string(80, '#') + "\nconsole_log_size=2\n",
         1,
         {}},
        {std::string(510, '\n') + "console_log_size=1\nconsole_log_size=2\n", 1, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.content);
        log.clear();
        ZULTunerInterpreter interpreter;
        ASSERT_EQ(interpreter.getTunerPage(directory.write("tuning", each.content).c_str()), 0);
        EXPECT_EQ(log.numbers(), each.complaints);

        ZULTuningValues values;
        interpreter.setZULTuner(&values);
        EXPECT_EQ(values.console_log_size, each.value);
        EXPECT_EQ(log.count(TUNING_PARAM_MISSING), 15);
    }
}

TEST_F(SettingsFiles, TuningFileIsReadOnceForAllCopies) {
    ZULTunerManager first;
    EXPECT_THAT(log.numbers(), ElementsAre(FILE_STAT_FAILED));
    EXPECT_TRUE(log.hasText("Using defalut tuning thresholds"));

    directory.write("zul_tuning", "poll_frequency = 20\n");
    EXPECT_EQ(ZULTunerManager().access()->poll_frequency, 10);
    ZULTunerManager().readTuner();
    EXPECT_EQ(first.access()->poll_frequency, 20);
}

TEST_F(SettingsFiles, UpdateChangesOneLineAndNeverCutsTheFileShort) {
    const std::string start = "# sizes\n core_max_count = 2\n";
    const std::string path = directory.write("tuning", start + "dump_max_size = 1");
    ZULTunerInterpreter interpreter;
    EXPECT_EQ(interpreter.updateTunerPage(path.c_str(), "CORE_MAX_COUNT", 7), 0);
    EXPECT_EQ(contentOf(path), "# sizes\n    core_max_count\t= 7\ndump_max_size = 1\n");
    EXPECT_EQ(interpreter.updateTunerPage(path.c_str(), "core_max", 7), -1);

    for (const std::string& content : {start + std::string(80, '#') + "\n", start + std::string(510, '\n')}) {
        directory.write("tuning", content);
        EXPECT_EQ(interpreter.updateTunerPage(path.c_str(), "core_max_count", 7), -1);
        EXPECT_EQ(contentOf(path), content);
    }
}

TEST(ProcessInformation, EventSourceFollowsTheWholeCommandNameInAnyCase) {
    const LogCapture log;
    const std::pair<std::string, int> cases[]{
        {"KEST", 13}, {"wix", 0}, {"kestd", 18}, {"fifteen-letters", 18}};
    for (const auto& [command, number] : cases) {
        prctl(PR_SET_NAME, command.c_str());
        std::string name;
        Source source{-1};
        EXPECT_EQ(obtainPSInfoQELAppname(name), 0);
        EXPECT_EQ(obtainQELEventSource(source), 0);
        EXPECT_EQ(name, command);
        EXPECT_EQ(source, Source{number});
        EXPECT_EQ(log.hasText("No match found"), number == 18);
    }
}

}  // namespace
}  // namespace test
