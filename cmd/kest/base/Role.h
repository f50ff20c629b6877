/*
 * Treats a controller that is still becoming MAIN like MAIN itself.
 */
#pragma once

#include <platform/base/Types.h>

constexpr bool hasOrTakesMainRole(qel::RoleType role) {
    return role == qel::MAIN || role == qel::BECOMING_MAIN;
}
