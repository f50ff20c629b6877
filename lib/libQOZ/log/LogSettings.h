#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <libQOZ/DotLogger.h>
#include <libQOZ/MsgParts.h>

namespace qel {

// The level, mode and output of this process. Each is what a setter gave, else what the environment says,
// else the controller's setting, which is asked for when it is first needed. Any thread may call.
class LogSettings {
public:
    LogSettings();

    // Sets up the source of the controller's settings, once. Until then the defaults stand in for them.
    void open();
    void reread();

    void setLevel(Severity_t level);
    void setMode(MsgMode mode);
    void setOutput(const char* output);

    Severity_t level();
    MsgMode mode();
    std::string output();

    // The level if it is known without asking anybody and open() has been done, else NotSet.
    Severity_t settledLevel() const { return opened ? knownLevel() : Severity::NotSet; }

private:
    Severity_t knownLevel() const;
    void fetchOutput();
    void askToReread();
    Severity_t askedLevel();
    MsgMode askedMode();

    template <class Ask>
    void askSource(Ask ask);

    const Severity_t environmentLevel;
    std::atomic<Severity_t> setterLevel = Severity::NotSet;
    std::atomic<Severity_t> cachedLevel = Severity::NotSet;
    std::atomic<MsgMode> setterMode = MsgMode::NotSet;
    std::atomic<MsgMode> cachedMode = MsgMode::NotSet;

    std::mutex sourceMutex;  // Held across calls to the log daemon; taken before outputMutex.
    std::shared_ptr<DotLogger> source;
    std::atomic<bool> opened = false;

    std::mutex outputMutex;
    std::optional<std::string> setterOutput;
    std::optional<std::string> cachedOutput;
};

}  // namespace qel
