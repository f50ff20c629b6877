#pragma once

#include <cstdint>
#include <type_traits>

// How numbers travel in door requests and replies: in the host's byte order, without padding.

namespace qel {

template <class T>
concept DoorNumber = std::is_arithmetic_v<T> ||(std::is_enum_v<T> && sizeof(T) == sizeof(int));

// Enumerations and bool travel as int. So does long, whatever its width here, and with it size_t, time_t
// and int64_t: a value of 64 bits has to be a long long.
template <DoorNumber T>
using OnWire =
    std::conditional_t<std::is_enum_v<T> || std::is_same_v<T, bool> || std::is_same_v<T, long>, std::int32_t,
                       std::conditional_t<std::is_same_v<T, unsigned long>, std::uint32_t, T>>;

// What stands in place of an object ID in the two heartbeat messages.
inline constexpr int HEARTBEAT_INIT_ID = -50;
inline constexpr int HEARTBEAT_REQUEST_ID = -49;

}  // namespace qel
