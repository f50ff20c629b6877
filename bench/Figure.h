#pragma once

#include <cstdio>
#include <optional>

namespace bench {

// Prints one row of the table that `./check bench` shows; `atMost` is the mark, if there is one.
inline void reportFigure(const char* what, double value, const char* unit,
                         std::optional<double> atMost = std::nullopt) {
    std::printf("%-64s %12.2f %-8s", what, value, unit);
    if (atMost) std::printf(" at most %-6g %s", *atMost, value <= *atMost ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace bench
