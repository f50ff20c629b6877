#pragma once

#include "propagation/transfer/Placement.h"

class KESTConfig;

namespace propagation {

// For the spare, while it places a file that the main has pushed: asks the main whom its object at a path
// belongs to. Each answer is awaited for a short time only, and once the main has left one question
// unanswered no more are asked in that placement.
OwnershipOnMain askingTheMain(const KESTConfig& config);

}  // namespace propagation
