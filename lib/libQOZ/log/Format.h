#pragma once

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <libQOZ/Log.h>

namespace qel {

// As printf would, but a conversion whose argument is missing or of another kind gives
// "<bad argument N>", and %n writes nowhere.
std::string formatText(std::string_view format, std::span<const LogArgument> arguments);

// The arguments of a variadic call, read as `format` says they are. They end before the first one that
// the format does not use, whose size nobody knows.
std::vector<LogArgument> readArguments(std::string_view format, std::va_list list);

}  // namespace qel
