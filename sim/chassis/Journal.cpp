/*
 * Appends events to a text file as lines of time, controller and event, and parses the same file
 * back into entries. Nothing is cached: text() and entries() read the whole file at each call, so
 * they also show what other processes have added.
 */
#include <fcntl.h>

#include <algorithm>
#include <sstream>
#include <system_error>

#include <platform/base/Files.h>
#include <sim/chassis/Journal.h>

namespace sim {

Journal::Journal(std::string filePath)
    : path(std::move(filePath)), file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (!file) throw std::system_error(errno, std::generic_category(), path);
}

void Journal::record(int sc, std::string_view event) const {
    std::string line =
        std::to_string(gethrtime()) + ' ' + (sc == CHASSIS ? "chassis" : controllerName(sc)) + ' ';
    line += event;
    // Entries are split at newlines, so one inside an event would begin a false entry.
    std::ranges::replace(line, '\n', ' ');
    // One write for one line, so the lines of several writers do not mix.
    qel::writeAll(file.get(), line + '\n');
}

std::string Journal::text() const {
    std::string all;
    qel::readFile(path, all);
    return all;
}

std::vector<Journal::Entry> Journal::entries() const {
    std::vector<Entry> all;
    std::istringstream lines(text());
    Entry entry;
    // A last line without its newline sets eof and is left out, as its event may be incomplete.
    for (std::string who; std::getline(lines >> entry.time >> who >> std::ws, entry.event) && !lines.eof();) {
        entry.sc = who == controllerName(0) ? 0 : who == controllerName(1) ? 1 : CHASSIS;
        all.push_back(entry);
    }
    return all;
}

}  // namespace sim
