/*
 * Turns a printf format and its arguments into text, in two halves that can be used apart.
 * readArguments serves variadic calls: it scans the format for conversions, works out from them
 * the type of each numbered argument, reads the values in that order and measures the strings
 * last. formatText walks the format piece by piece, copying plain text and having each conversion
 * printed from the typed values. Both count arguments from 1, so number 0 never finds one.
 */
#include "Format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include <libQOZ/MsgParts.h>

#include "Conversion.h"

namespace qel {
namespace {

using Arguments = std::span<const LogArgument>;
using Kind = Conversion::Kind;

// Bounds the text of one conversion, terminator included, as well as a width or precision taken
// from an argument.
constexpr int LONGEST = LOG_TEXT_SIZE;
constexpr int NO_PRECISION = -1;

// Number 0, a number past the end and a value of another type all give null. amountOf then falls
// back to its literal or default, while convert reports a bad argument.
template <class Value>
const Value* argumentAt(Arguments arguments, std::size_t number) {
    return number >= 1 && number <= arguments.size() ? std::get_if<Value>(&arguments[number - 1]) : nullptr;
}

// An amount given by an argument wins over a literal one. It is clamped before the narrowing, so
// 5000000000 becomes LONGEST instead of wrapping to some other int. Negative amounts stay negative
// because printf gives them a meaning: a negative width aligns left, a negative precision counts
// as absent.
int amountOf(const Conversion::Amount& amount, Arguments arguments, int otherwise) {
    const auto* given = argumentAt<std::int64_t>(arguments, amount.argument);
    if (given == nullptr) return amount.literal.value_or(otherwise);
    return static_cast<int>(std::clamp<std::int64_t>(*given, -LONGEST, LONGEST));
}

// The most characters of a string that the conversion shows.
std::size_t charactersShown(const Conversion& conversion, Arguments arguments) {
    const int precision = amountOf(conversion.precision, arguments, NO_PRECISION);
    return precision < 0 ? LONGEST : precision;
}

// One character decides: "h" and "hh" are short, a missing length is a plain int, and the rest
// count as long.
bool isLong(const Conversion& conversion) {
    return !conversion.length.empty() && conversion.length.front() != 'h';
}

// Every integer arrives widened with its sign, which an unsigned conversion must not show.
unsigned long long withoutSign(const Conversion& conversion, std::int64_t value) {
    // The casts drop the sign bits that widening added: -1 becomes 255 for "hh" and 65535 for "h".
    if (conversion.length == "hh") return static_cast<unsigned char>(value);
    if (conversion.length == "h") return static_cast<unsigned short>(value);
    // For a plain int, -1 becomes 4294967295. A value below INT_MIN cannot have come from an int,
    // so it keeps its 64 bits.
    if (!isLong(conversion) && value < 0 && value >= INT_MIN) return static_cast<unsigned>(value);
    return static_cast<unsigned long long>(value);
}

// The C library does the printing, by a format of one plain conversion that is known to fit its value.
template <class Value>
std::string print(const Conversion& conversion, std::string_view type, int width, int precision,
                  Value value) {
    // Flags "-" and type "lld" give "%-*.*lld". Both stars are there for each conversion, so a
    // width of 0 and a precision of -1 must be passed where the format had none.
    const std::string format = "%" + std::string(conversion.flags) + "*.*" + std::string(type);
    char text[LONGEST] = "";
    std::snprintf(text, sizeof text, format.c_str(), width, precision, value);
    return text;
}

// An empty result means that the argument is missing, has another type or belongs to %n;
// formatText puts the error text in its place.
std::optional<std::string> convert(const Conversion& conversion, Arguments arguments) {
    const int width = amountOf(conversion.width, arguments, 0);
    const int precision = amountOf(conversion.precision, arguments, NO_PRECISION);
    const char letter = conversion.letter;

    if (conversion.kind == Kind::String) {
        const auto* text = argumentAt<std::string_view>(arguments, conversion.argument);
        if (text == nullptr) return std::nullopt;
        // The view need not end in a NUL, which %s relies on, so the shown part is copied first.
        // The copy is already cut to the precision, which is why none is passed on.
        const std::string shown(text->substr(0, charactersShown(conversion, arguments)));
        return print(conversion, "s", width, NO_PRECISION, shown.c_str());
    }
    if (conversion.kind == Kind::Floating) {
        const auto* number = argumentAt<double>(arguments, conversion.argument);
        if (number == nullptr) return std::nullopt;
        // The length is left out because readArgument has already narrowed a long double to
        // double.
        return print(conversion, {&letter, 1}, width, precision, *number);
    }

    const auto* number = argumentAt<std::int64_t>(arguments, conversion.argument);
    if (number == nullptr || letter == 'n') return std::nullopt;
    switch (letter) {
        case 'c': return print(conversion, "c", width, NO_PRECISION, static_cast<int>(*number));
        case 'p':
            // The width is passed as 0, so a pointer is not padded; a null one gives "0x0".
            return "0x" + print(conversion, "llx", 0, precision, static_cast<unsigned long long>(*number));
        case 'd':
        case 'i': return print(conversion, "lld", width, precision, static_cast<long long>(*number));
        default:
            // The "ll" matches the unsigned long long that withoutSign returns: %x of the int -1
            // prints 4294967295 as "ffffffff".
            return print(conversion, std::string("ll") + letter, width, precision,
                         withoutSign(conversion, *number));
    }
}

std::vector<Conversion> conversionsOf(std::string_view format) {
    std::vector<Conversion> conversions;
    FormatScanner scanner(format);
    while (const auto piece = scanner.next()) {
        if (piece->conversion) conversions.push_back(*piece->conversion);
    }
    return conversions;
}

// For each argument's number, a conversion that tells its type.
std::map<std::size_t, Conversion> argumentTypes(const std::vector<Conversion>& conversions) {
    const Conversion plainInt;
    std::map<std::size_t, Conversion> types;
    for (const Conversion& conversion : conversions) {
        // emplace keeps the first entry, so the first use of an argument settles its type. In
        // "%*d" the width is argument 1 and the value argument 2. Entries under number 0 are
        // harmless, as reading begins at 1.
        types.emplace(conversion.width.argument, plainInt);
        types.emplace(conversion.precision.argument, plainInt);
        types.emplace(conversion.argument, conversion);
    }
    return types;
}

// A string is given without its length, which depends on how much of it is shown.
LogArgument readArgument(const Conversion& type, std::va_list* list) {
    if (type.kind == Kind::String) {
        const char* text = va_arg(*list, const char*);
        if (text == nullptr) text = "(null)";
        // An empty view that only remembers where the string starts. Its precision may come from
        // an argument that is read later, as in "%1$.*2$s".
        return std::string_view(text, text);
    }
    if (type.kind == Kind::Pointer) return reinterpret_cast<std::intptr_t>(va_arg(*list, void*));
    if (type.kind == Kind::Floating) {
        // The value must be fetched as the type the caller passed, and only then narrowed;
        // fetching a long double as a double would spoil the arguments after it.
        return type.length == "L" ? static_cast<double>(va_arg(*list, long double)) : va_arg(*list, double);
    }
    if (type.length == "ll" || type.length == "j") return std::int64_t{va_arg(*list, long long)};
    // A variadic call promotes char and short to int, so "hh" and "h" are read as int too.
    return std::int64_t{isLong(type) ? va_arg(*list, long) : va_arg(*list, int)};
}

// With a precision, a string need not be terminated: no more of it is looked at than is shown.
void measureStrings(const std::vector<Conversion>& conversions, std::vector<LogArgument>& arguments) {
    for (const Conversion& conversion : conversions) {
        const auto* text = argumentAt<std::string_view>(arguments, conversion.argument);
        if (text == nullptr) continue;
        const std::size_t length = ::strnlen(text->data(), charactersShown(conversion, arguments));
        // One string may be shown twice, as in "%1$.2s %1$.5s": it is measured as 2 and then 5,
        // and the larger length stays. convert cuts it again for each use. The index is valid
        // because argumentAt has just found the argument.
        arguments[conversion.argument - 1] = std::string_view(text->data(), std::max(length, text->size()));
    }
}

}  // namespace

std::string formatText(std::string_view format, Arguments arguments) {
    std::string text;
    FormatScanner scanner(format);
    while (const auto piece = scanner.next()) {
        text += piece->text;
        if (!piece->conversion) continue;
        const auto converted = convert(*piece->conversion, arguments);
        // A bad argument leaves its mark in the text, and the conversions after it are still
        // printed.
        text += converted ? *converted : "<bad argument " + std::to_string(piece->conversion->argument) + ">";
    }
    return text;
}

std::vector<LogArgument> readArguments(std::string_view format, std::va_list list) {
    const std::vector<Conversion> conversions = conversionsOf(format);
    const std::map<std::size_t, Conversion> types = argumentTypes(conversions);

    std::vector<LogArgument> arguments;
    arguments.reserve(types.size());
    std::va_list unread;
    // A va_list parameter may have decayed to a pointer, whose address is no va_list*. The copy is
    // a true va_list that readArgument can advance.
    va_copy(unread, list);
    // Stops at the first gap: "%1$d %3$d" yields argument 1 alone, and formatText later shows
    // "<bad argument 3>".
    for (std::size_t number = 1; types.contains(number); ++number) {
        arguments.push_back(readArgument(types.at(number), &unread));
    }
    va_end(unread);

    measureStrings(conversions, arguments);
    return arguments;
}

}  // namespace qel
