/*
 * Reads the start file into entries of a name, a delay and a command. The file is read anew at
 * each call, so an edit reaches a daemon at its next start.
 */
#include "daemons/wix/StartFile.h"

#include <optional>
#include <sstream>

#include <libQOZ/Log.h>
#include <platform/base/LineReader.h>
#include <platform/base/Paths.h>

namespace sim::wix {
namespace {

std::optional<StartEntry> parse(const std::string& line) {
    std::istringstream fields(line);
    StartEntry entry;
    int seconds = 0;
    // The line "olm:5:prog -v" gives the name olm, 5 seconds and the words prog and -v. The second
    // colon must follow the number directly. A line without any colon fails at the number.
    if (!(std::getline(fields, entry.name, ':') >> seconds) || fields.get() != ':') return std::nullopt;
    entry.delay = std::chrono::seconds(seconds);
    // Words are split at white space alone, so quotes do not hold an argument together.
    for (std::string word; fields >> word;) entry.command.push_back(word);
    if (entry.name.empty() || entry.command.empty()) return std::nullopt;
    return entry;
}

}  // namespace

std::vector<StartEntry> readStartFile() {
    const std::string path = std::string(QEL_ETC) + "/startup/wix_start";
    qel::LineReader file(path);
    std::vector<StartEntry> entries;
    for (std::string line; file.nextEntry(line);) {
        if (const auto entry = parse(line)) {
            entries.push_back(*entry);
        } else {
            QEL_LOG(Severity::Err, FILE_PARSING_FAILED, path, file.lineNumber());
        }
    }
    // The loop ends in the same way for a finished, unreadable or absent file, so the cause is
    // looked up afterwards. Entries read before a failure are still returned.
    if (!file.opened()) {
        QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, file.error());
    } else if (file.failed()) {
        QEL_LOG(Severity::Err, FILE_PARSING_FAILED, path, file.lineNumber());
    }
    return entries;
}

}  // namespace sim::wix
