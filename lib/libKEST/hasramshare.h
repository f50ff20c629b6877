#pragma once

// The values of the HA-SRAM service.

namespace hasramshare {

// There are seven keys, KEY_STEP apart. Key number N of a data-synchronisation list is FIRST_FILE_KEY + N.
enum HASramKey : int { FIRST_KEY = 0x5F5F5F00, FIRST_FILE_KEY = 0x5F5F5F0F, LAST_KEY = 0x5F5F5F1E };

inline constexpr int KEY_STEP = 5;
inline constexpr int KEY_COUNT = (LAST_KEY - FIRST_KEY) / KEY_STEP + 1;

// Whether a key has been written since it was last closed.
enum Chkpt_State : int { NOT_WRITTEN = 0, WRITTEN = 1 };

}  // namespace hasramshare
