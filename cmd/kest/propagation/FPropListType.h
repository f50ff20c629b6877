#pragma once

namespace propagation {

enum FPropListType : int {
    PRIORITY_LIST = 0,  // The lines of both list files that are not periodic; walked when signalled.
    SYSTEM_LIST = 1,
    USER_LIST = 2,
};

}  // namespace propagation
