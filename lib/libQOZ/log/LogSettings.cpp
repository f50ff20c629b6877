#include "LogSettings.h"

#include <cstdlib>

#include <libQOZ/Log.h>
#include <libQOZ/LogManager.h>
#include <libQOZ/ZULProxyDotLogger.h>

#include "LogKnobs.h"
#include "Words.h"

namespace qel {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

LogSettings::LogSettings()
    : environmentLevel(levelNamed(environment(LogManager::QELLOGGER_LEVEL_ENV), Severity::Emerg)
                           .value_or(Severity::NotSet)) {}

// Asking may log, and that must not come back for the mutex.
template <class Ask>
void LogSettings::askSource(Ask ask) {
    const InsideLogger inside;
    const std::scoped_lock lock(sourceMutex);
    ask();
}

void LogSettings::open() {
    if (opened) return;
    askSource([this] {
        if (source) return;
        opened = reportingAllocationFailure("ZULProxyDotLogger", false, [this] {
            auto made = std::make_unique<ZULProxyDotLogger>();
            made->readDotLogger();
            source = std::move(made);
            return true;
        });
    });
}

void LogSettings::reread() {
    askSource([this] {
        if (source) source->readDotLogger();
        cachedMode = source ? source->getLoggerMode() : DEFAULT_LOG_MODE;
        fetchOutput();
        cachedLevel = source ? source->getLoggerLevel() : DEFAULT_LOG_LEVEL;
    });
}

void LogSettings::setLevel(Severity_t level) {
    if (level >= Severity::Debug && level <= Severity::Revert) setterLevel = level;
}

void LogSettings::setMode(MsgMode mode) {
    if (mode >= MsgMode::Verbose && mode <= MsgMode::Revert) setterMode = mode;
}

void LogSettings::setOutput(const char* output) {
    if (output == nullptr) return;
    const std::scoped_lock lock(outputMutex);
    setterOutput = output;
}

Severity_t LogSettings::knownLevel() const {
    if (const Severity_t level = setterLevel; level <= Severity::Emerg) return level;
    return environmentLevel != Severity::NotSet ? environmentLevel : cachedLevel.load();
}

Severity_t LogSettings::level() {
    if (const Severity_t level = knownLevel(); level != Severity::NotSet) return level;
    if (!opened) return DEFAULT_LOG_LEVEL;
    askSource([this] {
        if (cachedLevel == Severity::NotSet) cachedLevel = source->getLoggerLevel();
    });
    return cachedLevel;
}

MsgMode LogSettings::mode() {
    if (const MsgMode mode = setterMode; mode <= MsgMode::Terse) return mode;
    if (const auto mode = modeNamed(environment(LogManager::QELLOGGER_MODE_ENV))) return *mode;
    if (const MsgMode mode = cachedMode; mode != MsgMode::NotSet) return mode;
    if (!opened) return DEFAULT_LOG_MODE;
    askSource([this] {
        if (cachedMode == MsgMode::NotSet) cachedMode = source->getLoggerMode();
    });
    return cachedMode;
}

std::string LogSettings::output() {
    {
        const std::scoped_lock lock(outputMutex);
        // Only the word itself: any other spelling is a file's name.
        if (setterOutput && *setterOutput != REVERT_OUTPUT) return *setterOutput;
        if (const char* file = std::getenv(LogManager::QELLOGGER_FILE_ENV)) return file;
        if (cachedOutput) return *cachedOutput;
    }
    if (opened) askSource([this] { fetchOutput(); });
    const std::scoped_lock lock(outputMutex);
    return cachedOutput.value_or(MSGDAEMON_OUTPUT);
}

void LogSettings::fetchOutput() {
    std::string output = takeOver(source ? source->getLoggerFile() : nullptr).value_or(MSGDAEMON_OUTPUT);
    const std::scoped_lock lock(outputMutex);
    cachedOutput = std::move(output);
}

}  // namespace qel
