#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace bench {

inline void printFigure(const char* what, double value, const char* unit, std::optional<double> atMost) {
    std::printf("%-64s %12.2f %-8s", what, value, unit);
    if (atMost) std::printf(" at most %-6g %-6s", *atMost, value <= *atMost ? "met" : "MISSED");
}

// Prints one row of the table that `./check bench` shows; `atMost` is the mark, if there is one.
inline void reportFigure(const char* what, double value, const char* unit,
                         std::optional<double> atMost = std::nullopt) {
    printFigure(what, value, unit, atMost);
    std::printf("\n");
    std::fflush(stdout);
}

inline double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The median of rounds that took turns with what they are set against, with the spread of the rounds.
inline void reportRounds(const char* what, const std::vector<double>& rounds, const char* unit,
                         std::optional<double> atMost = std::nullopt) {
    const auto [lowest, highest] = std::ranges::minmax(rounds);
    printFigure(what, median(rounds), unit, atMost);
    if (!atMost) std::printf("%22s", "");
    std::printf("  median of %zu rounds, which took %.2f to %.2f\n", rounds.size(), lowest, highest);
    std::fflush(stdout);
}

}  // namespace bench
