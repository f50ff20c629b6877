#pragma once

// The platform's enumerations. Their values travel on doors and over RPC.

namespace qel {

enum RoleType : int { UNKNOWN_ROLE = 0, BECOMING_MAIN = 1, MAIN = 2, SPARE = 3 };

// YES, ON and PASS are 0: compare them, never test them as truth values.
enum YesNo : int { YES = 0, NO = 1 };
enum OnOff : int { ON = 0, OFF = 1 };
enum PassFail : int { PASS = 0, FAIL = 1 };

constexpr YesNo yesIf(bool condition) { return condition ? YES : NO; }
constexpr OnOff onIf(bool condition) { return condition ? ON : OFF; }
constexpr PassFail passIf(bool condition) { return condition ? PASS : FAIL; }

enum QELXNetStatus : int { XNET_UP = 0, XNET_DOWN = 1, XNET_INACTIVE = 2, XNET_FAILED = 3 };

// 0 to 17 are the domains A to R.
enum DomainID_t : int { DOMAIN_A = 0, DOMAIN_R = 17, PLATFORM = 18 };

// What a door client does when its server has restarted.
enum RetryThrowReturn : int { RETRY = 0, THROW = 1, RETURN = 2 };

inline constexpr int SC_COUNT = 2;
inline constexpr int CSB_COUNT = 2;
inline constexpr int EXB_COUNT = 18;
inline constexpr int IO_BOARD_COUNT = 18;
inline constexpr int DOMAIN_COUNT = 18;

}  // namespace qel

// Of an event or a checkpoint session. Clients choose other values freely.
enum Priority : int { DEFAULT_PRIORITY = 0 };

// Programs use these as numbers, so they are not scoped; the namespace keeps their short names to itself.
namespace qel::enumerations {

// The sender of a platform event.
enum Source : int {
    Wix = 0,
    Zul = 1,
    Tork = 2,
    Plov = 3,
    Prax = 4,
    Wuz = 5,
    Olm = 6,
    Vut = 7,
    Tumbrel = 9,
    Wickern = 10,
    Yeb = 11,
    Kest = 13,
    Quoile = 14,
    Brisel = 16,
    Dunmor = 17,
    Other = 18,
};

}  // namespace qel::enumerations

using qel::enumerations::Source;
