#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <utility>

#include <libQOZ/Log.h>
#include <libQOZ/LogMsg.h>
#include <libQOZ/LogService.h>
#include <platform/base/Paths.h>

namespace test {
namespace {

// Never destroyed: threads may log while the process exits.
struct Record {
    std::mutex mutex;
    std::vector<LoggedMessage> messages;
}& record = *new Record;

void keep(MsgParts_t* parts) {
    const std::scoped_lock lock(record.mutex);
    record.messages.push_back({parts->msgID, static_cast<Severity_t>(parts->severity), parts->text});
}

// The logger finds its settings at its first message; it is to find none of the host's.
void keepOffTheHost() {
    static constexpr const char* NOWHERE = "/dev/null/nowhere";
    const char* const administration = std::exchange(QEL_ADM, NOWHERE);
    ZUL_DOOR = NOWHERE;
    LogService::setToLocalService();
    setFile("/dev/null");
    setLevel(Severity::Debug);
    QEL_LOG(Severity::Debug, "capturing");
    QEL_ADM = administration;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LoggedMessage& message) {
    return out << '[' << message.number << ' ' << severityTags[message.severity] << "] " << message.text;
}

LogCapture::LogCapture() {
    static std::once_flag once;
    std::call_once(once, keepOffTheHost);
    clear();
    setHandler(keep);
}

LogCapture::~LogCapture() {
    setHandler(nullptr);
    if (!testing::Test::HasFailure()) return;
    for (const LoggedMessage& message : messages()) std::cerr << "logged: " << message << '\n';
}

std::vector<LoggedMessage> LogCapture::messages(Severity_t atLeast) const {
    const std::scoped_lock lock(record.mutex);
    std::vector<LoggedMessage> found = record.messages;
    std::erase_if(found, [&](const LoggedMessage& message) { return message.severity < atLeast; });
    return found;
}

std::vector<int> LogCapture::numbers() const {
    std::vector<int> found;
    for (const LoggedMessage& message : messages()) {
        if (message.number != 0) found.push_back(message.number);
    }
    return found;
}

std::vector<std::string> LogCapture::texts(int number) const {
    std::vector<std::string> found;
    for (const LoggedMessage& message : messages()) {
        if (message.number == number) found.push_back(message.text);
    }
    return found;
}

bool LogCapture::has(int number, Severity_t severity) const {
    return std::ranges::any_of(messages(), [&](const LoggedMessage& message) {
        return message.number == number && message.severity == severity;
    });
}

bool LogCapture::hasText(std::string_view part) const {
    return std::ranges::any_of(messages(), [&](const LoggedMessage& message) {
        return message.text.find(part) != std::string::npos;
    });
}

void LogCapture::clear() {
    const std::scoped_lock lock(record.mutex);
    record.messages.clear();
}

}  // namespace test
