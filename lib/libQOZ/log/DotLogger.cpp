#include <algorithm>
#include <vector>

#include <libQOZ/DotLogger.h>
#include <libQOZ/Log.h>
#include <libQOZ/LogService.h>
#include <platform/base/LineReader.h>
#include <platform/base/Paths.h>

#include "Words.h"

namespace {

constexpr std::size_t MAX_LINE = 255;

bool isLocalService() { return LogService::getServiceType() == LogService::LOCAL_SERVICE; }

// Without the empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, text.find_first_of(separators));
        if (!piece.empty()) pieces.push_back(piece);
        text.remove_prefix(std::min(piece.size() + 1, text.size()));
    }
    return pieces;
}

std::vector<std::string_view> wordsOfField(std::string_view line, std::size_t index) {
    const auto fields = split(line, ":");
    return split(index < fields.size() ? fields[index] : "", " \t");
}

template <class Value>
bool assignIfKnown(Value& setting, std::optional<Value> value) {
    setting = value.value_or(setting);
    return value.has_value();
}

}  // namespace

DotLogger::DotLogger() : path(std::string(QEL_ADM) + "/.logger") {}

Severity_t DotLogger::getLoggerLevel() { return isLocalService() ? getLocalLevel() : getProxyLevel(); }

MsgMode DotLogger::getLoggerMode() { return isLocalService() ? getLocalMode() : getProxyMode(); }

char* DotLogger::getLoggerFile() { return isLocalService() ? getLocalFile() : getProxyFile(); }

void DotLogger::readDotLogger() { isLocalService() ? readLocalDotLogger() : readProxyDotLogger(); }

Severity_t DotLogger::getLocalLevel() { return local().level; }

MsgMode DotLogger::getLocalMode() { return local().mode; }

char* DotLogger::getLocalFile() { return qel::handOver(local().output); }

const DotLogger::Settings& DotLogger::local() {
    if (!read) readLocalDotLogger();
    return settings;
}

void DotLogger::readLocalDotLogger() {
    settings = {qel::DEFAULT_LOG_MODE, qel::DEFAULT_LOG_LEVEL, MSGDAEMON_OUTPUT};
    read = true;

    qel::LineReader file(path, MAX_LINE);
    if (!file.opened()) {
        QEL_LOG(Severity::Warning, FILE_OPEN_FAILED, path, file.error());
        return;
    }
    for (std::string line;;) {
        if (file.nextEntry(line)) {
            applyLine(line);
        } else if (file.state() == qel::LineReader::State::LineTooLong) {
            QEL_LOG(Severity::Warning, LOGGER_LINE_TOO_LONG, path, file.lineNumber());
        } else {
            return;
        }
    }
}

void DotLogger::applyLine(std::string_view line) {
    const auto name = wordsOfField(line, 0);
    const auto argument = wordsOfField(line, 1);
    if (name.empty()) return;

    if (name.size() > 1) {
        QEL_LOG(Severity::Warning, UNRECOGNIZED_LOGGER_DIRECTIVE, path, name.front());
    } else if (argument.size() != 1) {
        QEL_LOG(Severity::Warning, UNRECOGNIZED_LOGGER_DIRECTIVE_ARG, path,
                argument.empty() ? "" : argument.front());
    } else {
        applyDirective(name.front(), argument.front());
    }
}

void DotLogger::applyDirective(std::string_view name, std::string_view argument) {
    bool known = true;
    if (qel::sameWord(name, "file")) {
        settings.output = argument;
    } else if (qel::sameWord(name, "level")) {
        known = assignIfKnown(settings.level, qel::levelNamed(argument, Severity::Revert));
    } else if (qel::sameWord(name, "mode")) {
        known = assignIfKnown(settings.mode, qel::modeNamed(argument));
    } else {
        QEL_LOG(Severity::Warning, UNRECOGNIZED_LOGGER_DIRECTIVE, path, name);
    }
    if (!known) QEL_LOG(Severity::Warning, UNRECOGNIZED_LOGGER_DIRECTIVE_ARG, path, argument);
}
