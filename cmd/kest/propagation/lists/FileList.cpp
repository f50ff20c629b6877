/*
 * Keeps the watched files in a map ordered by source path, with one mutex around each access to
 * it. Walks over the disk or the list take the mutex anew for each entry, so the work between two
 * entries runs without it. An entry that awaits a comparison with the peer carries that state over
 * when it is replaced or the list is read again, through keepComparison().
 */
#include "propagation/lists/FileList.h"

#include <algorithm>

#include <libQOZ/Log.h>

#include "propagation/lists/LocalFile.h"

namespace propagation {
namespace {

// `listed` replaces `old`, which was still to be compared with the peer's copy of the same destination.
void keepComparison(FileProp& listed, const FileProp& old) {
    if (!old.peerMayBeNewer || listed.destFile != old.destFile) return;
    // Comes first because it may take a new stamp of the file as it is now. The older stamp then
    // replaces that one if the HA-SRAM key is unchanged; with another key the new stamp stays.
    listed.awaitComparison();
    listed.propagated = old.propagated;
    // What was here before is older still, and a change made since is this controller's own.
    if (listed.hasramKey == old.hasramKey) listed.beforeComparison = old.beforeComparison;
}

}  // namespace

void FileList::insertFile(FileProp entry) {
    const std::scoped_lock lock(mutex);
    const auto [slot, isNew] = bySource.try_emplace(entry.srcFile);
    // Must precede the assignment, which overwrites the old entry.
    if (!isNew) keepComparison(entry, slot->second);
    slot->second = std::move(entry);
}

int FileList::removeFile(const std::string& path) {
    const std::scoped_lock lock(mutex);
    if (bySource.erase(path) != 0) return 0;

    // Reached only if nothing was erased. An empty list logs both messages.
    if (bySource.empty()) QEL_LOG(Severity::Debug, FPLIST_IS_EMPTY);
    QEL_LOG(Severity::Err, KEST_CANCEL_USER_FILE, path);
    return bySource.empty() ? ENOENT : int{KEST_CANCEL_USER_FILE};
}

void FileList::forget(const std::string& path) {
    const std::scoped_lock lock(mutex);
    bySource.erase(path);
}

void FileList::clear() {
    const std::scoped_lock lock(mutex);
    bySource.clear();
}

int FileList::parseDir(const FileProp& directory) {
    const auto add = [&](const std::string& path) {
        const std::scoped_lock lock(mutex);
        // A path that is already listed keeps its entry with all its state, so parsing a directory
        // again adds only what is new.
        const auto [slot, isNew] = bySource.try_emplace(path);
        if (!isNew) return;
        slot->second = {.srcFile = path,
                        .destFile = path,
                        .periodic = directory.periodic,
                        .dirty = true,
                        .peerMayBeNewer = directory.peerMayBeNewer,
                        .interval = directory.interval};
    };
    return qel::reportingAllocationFailure("ParseDir", -1,
                                           [&] { return forEachFileBelow(directory.srcFile, add) ? 0 : -1; });
}

bool FileList::empty() const {
    const std::scoped_lock lock(mutex);
    return bySource.empty();
}

bool FileList::isFileInList(const std::string& path) const {
    const std::scoped_lock lock(mutex);
    return bySource.contains(path);
}

bool FileList::anyDirty() const {
    const std::scoped_lock lock(mutex);
    // Looks at the mark alone: a file changed on disk, which isDue() would notice by its stamp,
    // does not count.
    return std::ranges::any_of(bySource, [](const auto& slot) { return slot.second.dirty; });
}

bool FileList::anyAwaitingComparison() const {
    const std::scoped_lock lock(mutex);
    return std::ranges::any_of(bySource, [](const auto& slot) { return slot.second.peerMayBeNewer; });
}

// The copy does not follow later changes to the entry, and changing it does not alter the list;
// update() does that.
std::optional<FileProp> FileList::find(const std::string& path) const {
    const std::scoped_lock lock(mutex);
    const auto slot = bySource.find(path);
    return slot == bySource.end() ? std::nullopt : std::optional(slot->second);
}

std::vector<FileProp> FileList::entries() const {
    const std::scoped_lock lock(mutex);
    std::vector<FileProp> copies;
    copies.reserve(bySource.size());
    for (const auto& [path, entry] : bySource) copies.push_back(entry);
    return copies;
}

void FileList::forEach(const std::function<bool(const FileProp&)>& visit) const {
    // `visit` runs without the lock and gets a copy, which is why it may call back into the list.
    std::optional<FileProp> entry = entryAfter(std::nullopt);
    while (entry && visit(*entry)) entry = entryAfter(entry);
}

std::optional<FileProp> FileList::entryAfter(const std::optional<FileProp>& previous) const {
    const std::scoped_lock lock(mutex);
    // Searched by path, since an iterator would not survive the removal of its entry. After "/b"
    // comes the first greater path, even if "/b" is gone by now; an entry added meanwhile is
    // visited only if it sorts after "/b".
    const auto slot = previous ? bySource.upper_bound(previous->srcFile) : bySource.begin();
    return slot == bySource.end() ? std::nullopt : std::optional(slot->second);
}

bool FileList::update(const std::string& path, const std::function<void(FileProp&)>& change) {
    const std::scoped_lock lock(mutex);
    const auto slot = bySource.find(path);
    if (slot == bySource.end()) return false;
    change(slot->second);
    return true;
}

void FileList::setDirty(const std::string& path, bool dirty) {
    update(path, [&](FileProp& entry) { entry.dirty = dirty; });
}

void FileList::setAllDirty() {
    const std::scoped_lock lock(mutex);
    for (auto& [path, entry] : bySource) entry.dirty = true;
}

void FileList::setAllAwaitingComparison() {
    const std::scoped_lock lock(mutex);
    for (auto& [path, entry] : bySource) entry.awaitComparison();
}

void FileList::keepAwaitingComparison(const std::vector<FileProp>& before) {
    const std::scoped_lock lock(mutex);
    const auto belowListedDirectory = [&](const std::string& path) {
        // The added '/' lets "/etc/a" cover "/etc/a/b" but not "/etc/ab".
        return std::ranges::any_of(bySource,
                                   [&](const auto& slot) { return path.starts_with(slot.first + '/'); });
    };
    for (const FileProp& old : before) {
        if (!old.peerMayBeNewer) continue;
        const auto slot = bySource.find(old.srcFile);
        if (slot != bySource.end()) {
            keepComparison(slot->second, old);
        } else if (belowListedDirectory(old.srcFile)) {
            // Files that parseDir() had added have no line of their own in the list just read. The
            // old entry goes back whole, with its stamps.
            bySource.emplace(old.srcFile, old);
        }
    }
}

}  // namespace propagation
