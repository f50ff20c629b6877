#pragma once

// The results of the door framework. They travel between programs, so the numbers are fixed whatever
// the host's errno values are.
namespace Status {

inline constexpr int Ok = 0;
inline constexpr int NoSuchObject = 2;
inline constexpr int ServerGone = 9;
inline constexpr int NoMemory = 12;
inline constexpr int ObjectIdTooLarge = 14;
inline constexpr int BadArgument = 22;
inline constexpr int NotSupported = 48;
inline constexpr int BadRequest = 51;
inline constexpr int BadObjectId = 54;
inline constexpr int NoData = 61;
inline constexpr int CannotMonitor = 77;
inline constexpr int ServerRestarted = 82;
inline constexpr int AlreadyServed = 133;
inline constexpr int NotInitialised = 134;

}  // namespace Status
