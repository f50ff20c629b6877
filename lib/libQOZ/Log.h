#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <libQELMsg/Messages.h>
#include <libQOZ/Severity.h>

// Logs a message of the catalog, or free text whose format is a literal:
//
//     QEL_LOG(Severity::Err, FILE_OPEN_FAILED, path, errno);
//     QEL_LOG(Severity::Debug, "localSCNum: %d", number);
//
// Arguments are integers, enumerations, floating-point numbers and strings of any kind. One that is
// missing or of the wrong kind shows in the line as "<bad argument N>". Any thread may log. A log call
// throws nothing, is no cancellation point, and leaves errno and the thread's door buffer as they were.
#define QEL_LOG(severity, ...) ::qel::logAt({__FILE_NAME__, __LINE__}, severity, __VA_ARGS__)

namespace qel {

struct LogPlace {
    const char* file;
    int line;
};

// A format that is known at compile time, which outside text never is.
struct LogFormat {
    consteval LogFormat(const char* literal) : text(literal) {}
    const char* text;
};

using LogArgument = std::variant<std::int64_t, double, std::string_view>;

template <class T>
LogArgument toLogArgument(const T& value) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_pointer_v<T>) {
        return std::string_view(value != nullptr ? value : "(null)");
    } else {
        return std::string_view(value);
    }
}

// Message 0 takes its text from `format`; any other number from the catalog.
void logMessage(LogPlace place, Severity_t severity, int number, const char* format,
                std::span<const LogArgument> arguments) noexcept;

template <class... Arguments>
void logAt(LogPlace place, Severity_t severity, int number, const Arguments&... arguments) {
    const std::array<LogArgument, sizeof...(Arguments)> typed{toLogArgument(arguments)...};
    logMessage(place, severity, number, nullptr, typed);
}

template <class... Arguments>
void logAt(LogPlace place, Severity_t severity, LogFormat format, const Arguments&... arguments) {
    const std::array<LogArgument, sizeof...(Arguments)> typed{toLogArgument(arguments)...};
    logMessage(place, severity, 0, format.text, typed);
}

// The result of `work()`; if memory runs out in it, MEM_ALLOC_FAILED is logged for `object` and the
// result is `failure`.
template <class Work, class Result = std::invoke_result_t<Work>>
Result reportingAllocationFailure(const char* object, std::type_identity_t<Result> failure, Work work,
                                  Severity_t severity = Severity::Err) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        QEL_LOG(severity, MEM_ALLOC_FAILED, object);
        return failure;
    }
}

}  // namespace qel
