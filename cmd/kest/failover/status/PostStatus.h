#pragma once

#include <optional>
#include <string>

#include <platform/base/Types.h>

// Reads the file in which the peer's power-on self-test leaves its verdict: the last line that is neither
// empty nor a comment. Nothing if there is no such file yet; else 0, or the number of the message logged.
// Without such a line `result` stays as it is.
std::optional<int> readPostStatus(const std::string& path, qel::PassFail& result);
