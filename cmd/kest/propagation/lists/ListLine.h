#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "propagation/lists/FileProp.h"

// One line of a data-synchronisation list. etc/kest_sys_datasync.cf describes the format.

namespace propagation {

// Nothing for a line that breaks the format.
std::optional<FileProp> parseStr(std::string_view line);

// The start of a line, by which a message names it.
std::string_view firstField(std::string_view line);

// The entry as the user list file holds it, with its line break. Nothing if the reader would not take
// that line for the same file and interval.
std::optional<std::string> userListLine(const FileProp& entry);

}  // namespace propagation
