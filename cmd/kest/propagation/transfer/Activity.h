#pragma once

#include <list>
#include <mutex>
#include <string>

#include "base/Mutex.h"

namespace propagation {

// Which files are being copied. Any thread may call.
class Activity {
public:
    // From construction to destruction.
    class Copying {
    public:
        Copying(Activity& all, const std::string& path) : activity(all) {
            const std::scoped_lock lock(activity.mutex);
            entry = activity.files.insert(activity.files.end(), path);
        }
        Copying(const Copying&) = delete;
        Copying& operator=(const Copying&) = delete;
        ~Copying() {
            const std::scoped_lock lock(activity.mutex);
            activity.files.erase(entry);
        }

    private:
        Activity& activity;
        std::list<std::string>::iterator entry;
    };

    // The one that began last; empty if there is none.
    std::string currentFile() const {
        const std::scoped_lock lock(mutex);
        return files.empty() ? "" : files.back();
    }

private:
    mutable Mutex mutex;
    std::list<std::string> files;
};

}  // namespace propagation
