#pragma once

namespace qel {

// The format of a numbered message; null if the catalog lacks it.
const char* catalogFormat(int number);

}  // namespace qel
