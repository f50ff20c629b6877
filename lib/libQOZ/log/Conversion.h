#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qel {

// One conversion of a printf format. Arguments are numbered from 1.
struct Conversion {
    enum class Kind { Integer, Floating, String, Pointer };

    // A width or precision: written in the format, or given by an argument.
    struct Amount {
        std::optional<int> literal;
        std::size_t argument = 0;
    };

    std::size_t argument = 0;
    std::string_view flags;
    Amount width;
    Amount precision;
    std::string_view length;
    char letter = '\0';
    Kind kind = Kind::Integer;
};

// Splits a format into its texts and conversions. Unlike the C library it takes positional and plain
// conversions in one format, as some texts of the catalog have them: a plain one stands for the argument
// after the one last used. What is no conversion is text.
class FormatScanner {
public:
    struct Piece {
        std::string_view text;
        std::optional<Conversion> conversion;  // Follows the text.
    };

    explicit FormatScanner(std::string_view format) : rest(format) {}

    std::optional<Piece> next();

private:
    std::optional<Conversion> takeConversion();
    Conversion::Amount takeAmount();
    std::optional<std::size_t> takePosition();
    std::optional<int> takeNumber();
    std::string_view takeAnyOf(std::string_view characters);
    bool take(char character);
    std::size_t use(std::optional<std::size_t> position);

    std::string_view rest;
    std::size_t lastUsed = 0;
};

}  // namespace qel
