#include "Conversion.h"

#include <algorithm>

#include <libQOZ/MsgParts.h>

namespace qel {
namespace {

std::optional<Conversion::Kind> kindOf(char letter) {
    const auto among = [letter](std::string_view letters) { return letters.find(letter) != letters.npos; };
    if (among("diouxXc")) return Conversion::Kind::Integer;
    if (among("aAeEfFgG")) return Conversion::Kind::Floating;
    if (among("s")) return Conversion::Kind::String;
    if (among("pn")) return Conversion::Kind::Pointer;
    return std::nullopt;
}

}  // namespace

std::optional<FormatScanner::Piece> FormatScanner::next() {
    if (rest.empty()) return std::nullopt;

    const std::string_view start = rest;
    const std::size_t percent = std::min(start.find('%'), start.size());
    rest.remove_prefix(percent);
    if (!take('%')) return Piece{start, std::nullopt};

    const Piece withPercentSign{start.substr(0, percent + 1), std::nullopt};
    if (take('%')) return withPercentSign;

    const FormatScanner before = *this;
    if (const auto conversion = takeConversion()) return Piece{start.substr(0, percent), conversion};
    *this = before;
    return withPercentSign;
}

std::optional<Conversion> FormatScanner::takeConversion() {
    Conversion conversion;
    const auto position = takePosition();
    conversion.flags = takeAnyOf("-+ #0'");
    conversion.width = takeAmount();
    if (take('.')) {
        conversion.precision = takeAmount();
        conversion.precision.literal = conversion.precision.literal.value_or(0);
    }
    conversion.length = takeAnyOf("hlLjzt");

    const auto kind = rest.empty() ? std::nullopt : kindOf(rest.front());
    if (!kind) return std::nullopt;
    conversion.kind = *kind;
    conversion.letter = rest.front();
    conversion.argument = use(position);
    rest.remove_prefix(1);
    return conversion;
}

Conversion::Amount FormatScanner::takeAmount() {
    if (take('*')) return {std::nullopt, use(takePosition())};
    return {takeNumber(), 0};
}

std::optional<std::size_t> FormatScanner::takePosition() {
    const std::string_view before = rest;
    const int number = takeNumber().value_or(0);
    if (number > 0 && take('$')) return number;
    rest = before;
    return std::nullopt;
}

std::optional<int> FormatScanner::takeNumber() {
    const std::string_view digits = takeAnyOf("0123456789");
    if (digits.empty()) return std::nullopt;
    // No line has room for more, and the limit keeps the arithmetic in range.
    int number = 0;
    for (const char digit : digits) number = std::min<int>(10 * number + (digit - '0'), LOG_TEXT_SIZE);
    return number;
}

std::string_view FormatScanner::takeAnyOf(std::string_view characters) {
    const std::string_view taken = rest.substr(0, rest.find_first_not_of(characters));
    rest.remove_prefix(taken.size());
    return taken;
}

bool FormatScanner::take(char character) {
    if (!rest.starts_with(character)) return false;
    rest.remove_prefix(1);
    return true;
}

std::size_t FormatScanner::use(std::optional<std::size_t> position) {
    lastUsed = position.value_or(lastUsed + 1);
    return lastUsed;
}

}  // namespace qel
