#include "LogSettings.h"

#include <cstdlib>

#include <libQOZ/Log.h>
#include <libQOZ/LogManager.h>
#include <libQOZ/ZULProxyDotLogger.h>

#include "Delivery.h"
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
        source = reportingAllocationFailure("ZULProxyDotLogger", nullptr,
                                            [] { return std::make_shared<ZULProxyDotLogger>(); });
        if (source) askToReread();
        opened = source != nullptr;
    });
}

void LogSettings::reread() {
    askSource([this] {
        askToReread();
        cachedMode = askedMode();
        fetchOutput();
        cachedLevel = askedLevel();
    });
}

// A question keeps the source, since it may outlast the wait for its answer. Without an answer, as when
// the source has none, the defaults hold.
void LogSettings::askToReread() {
    if (source) askForSettings([asked = source] { return (asked->readDotLogger(), 0); });
}

Severity_t LogSettings::askedLevel() {
    if (!source) return DEFAULT_LOG_LEVEL;
    return askForSettings([asked = source] { return asked->getLoggerLevel(); }).value_or(DEFAULT_LOG_LEVEL);
}

MsgMode LogSettings::askedMode() {
    if (!source) return DEFAULT_LOG_MODE;
    return askForSettings([asked = source] { return asked->getLoggerMode(); }).value_or(DEFAULT_LOG_MODE);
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
        if (cachedLevel == Severity::NotSet) cachedLevel = askedLevel();
    });
    return cachedLevel;
}

MsgMode LogSettings::mode() {
    if (const MsgMode mode = setterMode; mode <= MsgMode::Terse) return mode;
    if (const auto mode = modeNamed(environment(LogManager::QELLOGGER_MODE_ENV))) return *mode;
    if (const MsgMode mode = cachedMode; mode != MsgMode::NotSet) return mode;
    if (!opened) return DEFAULT_LOG_MODE;
    askSource([this] {
        if (cachedMode == MsgMode::NotSet) cachedMode = askedMode();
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
    std::optional<std::string> output;
    if (source) {
        output = askForSettings([asked = source] {
                     return takeOver(asked->getLoggerFile());
                 }).value_or(std::nullopt);
    }
    const std::scoped_lock lock(outputMutex);
    cachedOutput = std::move(output).value_or(MSGDAEMON_OUTPUT);
}

}  // namespace qel
