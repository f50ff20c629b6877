#pragma once

#include <compare>
#include <string>

#include "propagation/FPropListType.h"

namespace propagation {

// What a pass gets for a push whose file another holds locked: nothing was done, and the file is due as
// before.
inline constexpr int HELD_BACK = -2;

struct Transfer {
    enum Action {
        Push,    // This controller's `src` becomes the peer's `dest`.
        Remove,  // The peer's `dest` goes.
        Pull,    // The peer's `src` becomes this controller's `dest`.
    };

    auto operator<=>(const Transfer&) const = default;

    Action action = Push;
    std::string src{};
    std::string dest{};
    FPropListType list = USER_LIST;  // Where `src` may have an entry, which a success brings up to date.

    // Decided from that entry: when its turn comes, it is dropped if the reason has gone.
    bool onlyIfDue = false;
};

}  // namespace propagation
