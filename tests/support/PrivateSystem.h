#pragma once

#include <string>
#include <string_view>

#include "support/TempDir.h"

namespace test {

// The users of a PrivateSystem, beside root. Each has a group of the same number, except ADMIN_UID.
inline constexpr long DAEMON_UID = 4000;    // qel-kest
inline constexpr long ADMIN_UID = 4001;     // admin: platadmn is the own group
inline constexpr long OPERATOR_UID = 4002;  // operator: also in platoper
inline constexpr long SERVICE_UID = 4003;   // service: also in platsvc
inline constexpr long LISTED_UID = 4004;    // listed: holds no role; also in staff
inline constexpr long STRANGER_UID = 4005;  // stranger: holds no role
inline constexpr long STAFF_GID = 4100;

// Moves the test's process into a mount namespace with its own users and groups, which the host never sees.
// Needs root. Make it before any thread: those started earlier stay outside. Throws std::system_error.
class PrivateSystem {
public:
    PrivateSystem();

    // Adds a shell script to /usr/bin, or hides the program of that name there.
    void installScript(std::string_view name, std::string_view script) const;

    // The real uid of qel-kest and the effective uid of root, as the daemon has them.
    static void becomeDaemon();

private:
    TempDir files;
};

}  // namespace test
