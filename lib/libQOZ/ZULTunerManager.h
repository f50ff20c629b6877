#pragma once

#include <mutex>
#include <optional>

#include <libQOZ/ZULTuner.h>

// A private copy of the tuning values, for one thread. The first one made in a process reads the tuning
// file into the copy that all of them share; what the file lacks keeps its default.
class ZULTunerManager : public ZULTuner {
public:
    // The platform's other programs read the same file, so its path stays where they look for it.
    static const char* tuningFile;

    ZULTunerManager();

    const ZULTuner* access() override;

    // Reads the file into the shared copy.
    void readTuner();

private:
    static std::mutex accessMutex;
    static std::optional<ZULTuningValues> data;
};
