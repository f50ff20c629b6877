#pragma once

namespace Severity {

// A level keeps the messages of its own and of higher severity.
enum Severity_t : int {
    Debug = 0,
    Info = 1,
    Notice = 2,
    Warning = 3,
    Err = 4,
    Crit = 5,
    Alert = 6,
    Emerg = 7,
    Revert = 8,  // Given to a setter, takes its value back.
    NotSet = 9,
};

}  // namespace Severity

using Severity::Severity_t;
