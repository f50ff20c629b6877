#include "propagation/lists/Lists.h"

#include <libQOZ/Log.h>
#include <platform/base/Files.h>
#include <platform/base/LineReader.h>
#include <platform/base/PathWalk.h>

#include "propagation/lists/ListLine.h"

namespace propagation {
namespace {

constexpr const char* SYSTEM_DESCRIPTION = "data synchronization system configuration";
constexpr const char* USER_DESCRIPTION = "data synchronization user configuration";
constexpr mode_t USER_LIST_MODE = 0644;

// As the reader of the list file will name it.
std::string withoutFinalSlash(const std::string& path) {
    return path.substr(0, path.find_last_not_of('/') + 1);
}

}  // namespace

FileList* Lists::getFPList(FPropListType type) {
    if (type >= PRIORITY_LIST && type <= USER_LIST) return &lists[type];
    QEL_LOG(Severity::Debug, "Undefined list type: %d", type);
    return nullptr;
}

int Lists::readConfigFile(FPropListType type) {
    QEL_LOG(Severity::Debug, "++ readConfigFile(%d) ++", type);
    if (type != SYSTEM_LIST && type != USER_LIST) return KEST_ACCESS_CONFIG_FILE;
    const bool isSystem = type == SYSTEM_LIST;
    const std::string& path = isSystem ? files.getSysFP() : files.getUsrFP();
    QEL_LOG(Severity::Debug, "\tReading \"%s\"", path);

    const std::scoped_lock lock(listFilesMutex);
    // The file says nothing of the peer, and a copy there that was not fetched yet is still the newer.
    const std::vector<FileProp> listed = lists[type].entries();
    const std::vector<FileProp> urgent = lists[PRIORITY_LIST].entries();
    lists[type].clear();
    const int rc = qel::reportingAllocationFailure("FileProp_t", MEM_ALLOC_FAILED, [&]() -> int {
        qel::LineReader file(path);
        for (std::string line; file.nextEntry(line);) addLine(type, line);
        if (!file.failed()) return 0;

        // The user list file does not exist until something is scheduled.
        QEL_LOG(isSystem ? Severity::Err : Severity::Info, KEST_ACCESS_CONFIG_FILE,
                isSystem ? SYSTEM_DESCRIPTION : USER_DESCRIPTION);
        return KEST_ACCESS_CONFIG_FILE;
    });
    lists[type].keepAwaitingComparison(listed);
    lists[PRIORITY_LIST].keepAwaitingComparison(urgent);
    return rc;
}

void Lists::addLine(FPropListType type, const std::string& line) {
    std::optional<FileProp> entry = parseStr(line);
    if (!entry) {
        QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, firstField(line));
        return;
    }
    entry->isSystem = type == SYSTEM_LIST;
    // A path through the platform's own links names the same object on the peer.
    const std::string written = entry->srcFile;
    entry->srcFile = qel::resolvedThroughRootsLinks(written);
    if (entry->destFile == written) entry->destFile = entry->srcFile;
    // Nothing is known of the peer's copy. A priority pass is asked for only while an entry is due, and a
    // daemon that starts as main while failover is deactivated has had no synchronisation to send it.
    entry->dirty = true;
    FileList& list = lists[entry->periodic ? type : PRIORITY_LIST];
    list.insertFile(std::move(*entry));
}

int Lists::schedule(const std::string& path, int interval) {
    const std::string source = withoutFinalSlash(path);
    FileProp entry{
        .srcFile = source, .destFile = source, .periodic = true, .countdown = interval, .interval = interval};
    if (!source.starts_with('/') || !userListLine(entry)) {
        QEL_LOG(Severity::Err, INVALID_STRING_FORMAT_FOUND, path + ":1:" + std::to_string(interval));
        return INVALID_STRING_FORMAT_FOUND;
    }

    const std::scoped_lock lock(listFilesMutex);
    lists[USER_LIST].insertFile(std::move(entry));
    return updateUsrConfigFile();
}

int Lists::cancel(const std::string& path) {
    const std::scoped_lock lock(listFilesMutex);
    // As the entry was read from the file that names it.
    const std::string entry = qel::resolvedThroughRootsLinks(withoutFinalSlash(path));
    if (const int rc = lists[USER_LIST].removeFile(entry)) return rc;
    return updateUsrConfigFile();
}

int Lists::updateUsrConfigFile() {
    // A file found in a scheduled directory may have any name. If its line is left out, it is found again.
    std::string text;
    for (const FileProp& entry : lists[USER_LIST].entries()) text += userListLine(entry).value_or("");

    qel::TempFile next(files.getTmpDir(), "", USER_LIST_MODE);
    if (next.error() != 0 || qel::writeAll(next.fd(), text) != 0) {
        QEL_LOG(Severity::Err, KEST_ACCESS_CONFIG_FILE, USER_DESCRIPTION);
        return KEST_ACCESS_CONFIG_FILE;
    }
    if (const int error = next.moveTo(files.getUsrFP())) {
        QEL_LOG(Severity::Info, KEST_CFG_FILE_ERROR,
                " - failed to copy the temporary file, \"" + next.path() + "\", to " + files.getUsrFP() +
                    " (ecode = " + std::to_string(error) + ")");
        return KEST_CFG_FILE_ERROR;
    }
    return 0;
}

}  // namespace propagation
