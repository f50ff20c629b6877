#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Mutex.h"
#include "propagation/lists/FileProp.h"

namespace propagation {

// Entries in the order of their source paths, one for each. Any thread may call. The list is locked only
// inside an operation and hands out copies, so a walk never holds up a transfer or a door call.
class FileList {
public:
    // Replaces an entry with the same source; one still to be compared with the peer's copy stays so.
    void insertFile(FileProp entry);

    // 0; after logging the failure, ENOENT for an empty list and KEST_CANCEL_USER_FILE for another path.
    int removeFile(const std::string& path);

    // As removeFile, for an entry that somebody else may have removed already.
    void forget(const std::string& path);
    void clear();

    // Adds the files below the directory that are not listed yet. They are due, and await a comparison if
    // the directory does; they sort after the directory, so a walk that has come to it reaches them next.
    // 0, or -1 if it cannot be opened.
    int parseDir(const FileProp& directory);

    bool empty() const;
    bool isFileInList(const std::string& path) const;
    bool anyDirty() const;
    bool anyAwaitingComparison() const;
    std::optional<FileProp> find(const std::string& path) const;
    std::vector<FileProp> entries() const;

    // Until `visit` gives false. It may change the list.
    void forEach(const std::function<bool(const FileProp&)>& visit) const;

    // `change` runs under the lock. False if the path is not listed.
    bool update(const std::string& path, const std::function<void(FileProp&)>& change);
    void setDirty(const std::string& path, bool dirty);
    void setAllDirty();
    // Every entry is due, and none may be sent before the peer's copy has been looked at.
    void setAllAwaitingComparison();
    // After the list was read again: what `before` was still to compare with the peer stays so, also below a
    // directory that is listed again. What is no longer listed is forgotten.
    void keepAwaitingComparison(const std::vector<FileProp>& before);

private:
    std::optional<FileProp> entryAfter(const std::optional<FileProp>& previous) const;

    mutable Mutex mutex;
    std::map<std::string, FileProp> bySource;
};

}  // namespace propagation
