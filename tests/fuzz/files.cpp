// The files, and the outputs of commands, that are parsed. What a file names is never opened or run.

#include <filesystem>

#include <libKEST/kestUtils.h>
#include <libQOZ/DotLogger.h>
#include <libQOZ/ZULTunerInterpreter.h>
#include <platform/base/LineReader.h>

#include "base/Settings.h"
#include "failover/status/PostStatus.h"
#include "fuzz/Driver.h"
#include "health/Judgements.h"
#include "propagation/Backup.h"
#include "propagation/lists/ListLine.h"
#include "propagation/lists/Lists.h"
#include "services/DataDir.h"
#include "services/chkpt/ChkptRegistry.h"
#include "services/chkpt/Programs.h"
#include "services/cmdsync/CmdSyncTable.h"

namespace fuzz {
namespace {

using propagation::FileProp;
using propagation::Lists;
using propagation::USER_LIST;

// It stands for each of the platform's directories.
const test::DataDir& directory() {
    static const test::DataDir one;
    return one;
}

std::string fileWith(std::string_view text, const std::string& path = directory() / "input") {
    return directory().write(path.substr(directory().path().size() + 1), text);
}

void settings(std::string_view text) {
    Settings read;
    read.readValues(text);
    expect(read.badEXPCBPathMargin >= 0, "the margin is a number");
}

void userIds(std::string_view text) {
    Settings read;
    read.readUsers(text);
    for (const std::string& name : read.validUsers) {
        expect(!name.empty() && name.find_first_of(", \t\n") == std::string::npos, "a user is one name");
    }
}

void loggerSettings(std::string_view text) {
    fileWith(text, directory() / ".logger");
    DotLogger logger;
    const std::unique_ptr<char[]> output(logger.getLocalFile());
    expect(logger.getLocalLevel() <= Severity::Revert, "the level has a name, or lets nothing pass");
}

ZULTuningValues tuningIn(const std::string& path) {
    ZULTuningValues values;
    ZULTunerInterpreter interpreter;
    interpreter.getTunerPage(path.c_str());
    interpreter.setZULTuner(&values);
    return values;
}

void tuning(std::string_view text) {
    const std::string path = fileWith(text);
    const ZULTuningValues before = tuningIn(path);
    expect(before.message_log_size >= 0 && before.message_log_count >= 0, "no limit is negative");

    ZULTunerInterpreter().updateTunerPage(path.c_str(), "poll_frequency", 1);
    expect(tuningIn(path).message_log_size == before.message_log_size, "an update changes one value only");
}

std::string linesOf(const propagation::FileList& list) {
    std::string lines;
    for (const FileProp& entry : list.entries()) {
        // No other path can be scheduled.
        if (entry.srcFile.starts_with('/')) lines += propagation::userListLine(entry).value_or("");
    }
    return lines;
}

void syncList(std::string_view text) {
    fileWith(text, FOFileMgr().getUsrFP());
    Lists written;
    written.readConfigFile(USER_LIST);
    expect(written.schedule("/scheduled", 1) == 0, "a file can be scheduled");

    Lists read;
    expect(read.readConfigFile(USER_LIST) == 0, "the list that was written can be read");
    expect(linesOf(read[USER_LIST]) == linesOf(written[USER_LIST]), "it holds the same entries");
}

void checkpointList(std::string_view text) {
    fileWith(text, FOFileMgr().getChkptList());
    ChkptRegistry written({});
    written.readChkptListFile();
    int session = 0;
    const door_cred_t root{0, 0, 0, 0, 1};
    expect(written.chkptOpenDyn(1, 2, 0, session, root) == 0, "a session can be opened");

    ChkptRegistry read({});
    expect(read.readChkptListFile() == 0, "the list that was written can be read");
    expect(read.records().size() == written.records().size(), "it has lost no record");
    expect(read.records().back() == written.records().back(), "it holds the new session");
}

// The restart file is the peer's copy of this one, and is read by the same parser.
void commandList(std::string_view text) {
    fileWith(text, FOFileMgr().getCmdSyncLocal());
    CmdSyncTable written;
    written.readConfFile();
    int descriptor = 0;
    expect(written.insertCS({.command = "/new", .param = ""}, descriptor) == 0, "a command can be added");

    CmdSyncTable read;
    expect(read.readConfFile() == 0, "the list that was written can be read");
    expect(read.saveCmdSync(descriptor, 1) == 0, "it holds the new command");
}

void commandLine(std::string_view text) {
    cmdsyncshare::CmdSync_t entry{};
    kestParseCmdSyncEntry(std::string(text).c_str(), &entry);
    delete[] entry.command;
    delete[] entry.param;
}

void startFile(std::string_view text) { parseWIXStartFile(fileWith(text)); }

void postStatus(std::string_view text) {
    qel::PassFail result = qel::FAIL;
    expect(readPostStatus(fileWith(text), result).has_value(), "a file that is there gives a result");
}

void backupOutput(std::string_view text) {
    const std::string archive = propagation::findBackupArchive(fileWith(text)).value_or("");
    expect(archive.empty() || std::filesystem::is_regular_file(archive), "an archive is a file");
}

void spaceOutput(std::string_view text) {
    availableDiskSpace(text);
    availableSwap(text);
}

// As long as a line may be.
std::string longLine(const std::string& start, const std::string& end) {
    return start + std::string(qel::LineReader::MAX_LINE - start.size() - end.size(), 'x') + end + "\n";
}

std::string shipped(const std::string& name) { return test::contentOf(SHIPPED_SETTINGS "/" + name); }

}  // namespace

std::vector<Target> targets() {
    watchLog();
    QEL_ADM = QEL_CONFIG = directory().path().c_str();
    return {
        {settings, {shipped("kest.cf")}},
        {userIds, {shipped(".kest_uids.cf"), "one,two three,\n"}},
        {loggerSettings, {shipped(".logger"), "file: stderr\nlevel: debug\nmode: verbose\n"}},
        {tuning, {shipped("zul_tuning"), "poll_frequency = +5\nmessage_log_size=1\n"}},
        {syncList, {"/a:1:0\n/b:0:0x10:/c:csbsram:-5\n/d/:1:3:hasram:10\n", longLine("/", ":1:0")}},
        {checkpointList, {"12:0:-1:0:0:name:an argument\n0:0:128:7:1::\n", longLine("1:0:-1:0:0:", "")}},
        {commandList, {"0:0:/bin/a:an argument:3:0\n1:1:b:1\n", longLine("0:0:", ":0")}},
        {commandLine, {"0:0:/bin/a:an argument:3:0\n"}},
        {startFile, {"# comment\nzul:0:/bin/zul\n"}},
        {postStatus, {"# comment\nPASSED\nFAILED\n"}},
        {backupOutput, {"directory: /\narchive: " + directory() / "input" + ":\n"}},
        {spaceOutput,
         {"Filesystem avail\n/dev/disk 81234\n",
          "total: 100k bytes allocated + 20k reserved = 120k used, 81234k available\n"}},
    };
}

}  // namespace fuzz
