#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <libQELMsg/Messages.h>
#include <libQOZ/Severity.h>

namespace test {

struct LoggedMessage {
    int number;  // 0 for free text.
    Severity_t severity;
    std::string text;

    bool operator==(const LoggedMessage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LoggedMessage& message);

// Records what any thread of this process logs from now on, DEBUG included, and prints it if the test
// fails. One at a time. From the first one on, the process logs to no file and no door.
class LogCapture {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    // In the order of logging.
    std::vector<LoggedMessage> messages(Severity_t atLeast = Severity::Debug) const;
    std::vector<int> numbers() const;  // Without the free texts.
    std::vector<std::string> texts(int number) const;

    int count(int number) const { return static_cast<int>(texts(number).size()); }
    bool has(int number) const { return count(number) > 0; }
    bool has(int number, Severity_t severity) const;
    bool hasText(std::string_view part) const;

    void clear();
};

}  // namespace test
