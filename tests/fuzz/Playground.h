#pragma once

namespace fuzz {

// The only directory of a controller that a request may name, and a file in it. The driver of the services
// begins when that file appears.
inline constexpr const char* PLAYGROUND = "/playground/";
inline constexpr const char* PLAYGROUND_FILE = "/playground/file";

}  // namespace fuzz
