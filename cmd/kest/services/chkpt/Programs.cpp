/*
 * Asks pgrep for the processes of a given name and looks for one pid among them, and separately
 * collects program names from a colon-separated file. The two functions share no state. The name
 * goes to pgrep as a pattern, so it is cut and escaped first.
 */
#include "services/chkpt/Programs.h"

#include <sstream>
#include <string_view>

#include <libQOZ/Log.h>
#include <platform/base/LineReader.h>
#include <platform/os/Spawn.h>

namespace {

constexpr std::chrono::seconds FINDER_LIMIT(30);
constexpr int FINDER_FOUND_NONE = 1;

// The kernel keeps no more of a process's name.
constexpr std::size_t MAX_PROCESS_NAME = 15;

std::string patternForExactly(std::string_view name) {
    constexpr std::string_view special = R"(\^$.[|()*+?{)";
    std::string pattern;
    for (const char c : name) {
        if (special.find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

int doesProcessExist(const std::string& cmd, long pid) {
    // Cut before escaping, since the added backslashes are no part of the name: "a.b" becomes
    // "a\.b", which matches only itself.
    const std::string pattern = patternForExactly(cmd.substr(0, MAX_PROCESS_NAME));
    const qel::Command finder{.arguments = {"/usr/bin/pgrep", "-x", "-d", ":", "--", pattern},
                              .timeLimit = FINDER_LIMIT};
    std::string found;
    const int status = qel::runAndRead(finder, found).exitCode();
    if (status == FINDER_FOUND_NONE) {
        QEL_LOG(Severity::Err, INVALID_COMMAND_NAME, cmd);
        return INVALID_COMMAND_NAME;
    }
    if (status != 0) {
        QEL_LOG(Severity::Err, ERROR_NULL_PTR_ENCOUNTERED);
        return ERROR_NULL_PTR_ENCOUNTERED;
    }

    std::istringstream ids(found);
    // ignore() steps over the separator, so "12:345" is read as 12 and then 345.
    for (long id = 0; ids >> id; ids.ignore()) {
        if (id == pid) return 0;
    }
    return PROCESS_GONE;
}

std::set<std::string> parseWIXStartFile(const std::string& path) {
    qel::LineReader file(path);
    if (!file.opened()) QEL_LOG(Severity::Debug, FILE_OPEN_FAILED, path, file.error());

    std::set<std::string> names;
    for (std::string line; file.nextEntry(line);) {
        // Leading colons go first: "::abc:x" gives "abc", and a line of colons alone gives
        // nothing.
        line.erase(0, line.find_first_not_of(':'));
        if (!line.empty()) names.insert(line.substr(0, line.find(':')));
    }
    if (!file.failed()) names.insert("wix");
    return names;
}
