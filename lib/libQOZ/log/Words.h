#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <libQOZ/MsgParts.h>

// The logger's settings as words, and its texts as C strings.

namespace qel {

// What holds when nobody has said anything else.
inline constexpr Severity_t DEFAULT_LOG_LEVEL = Severity::Notice;
inline constexpr MsgMode DEFAULT_LOG_MODE = MsgMode::Verbose;

// Without regard to case.
bool sameWord(std::string_view one, std::string_view other);

// The level that `word` names among those up to `highest`.
std::optional<Severity_t> levelNamed(std::string_view word, Severity_t highest);

// Verbose or terse.
std::optional<MsgMode> modeNamed(std::string_view word);

constexpr bool isDomain(DomainID_t id) { return id >= DOMAIN_A && id <= DOMAIN_R; }
constexpr bool isDomainOrPlatform(DomainID_t id) { return isDomain(id) || id == PLATFORM; }
constexpr bool isDomainStream(DomainMsgType type) {
    return type == DomainMsgType::Messages || type == DomainMsgType::Console;
}

// Copies as much as fits and terminates it.
inline void copyText(std::string_view text, char* buffer, std::size_t size) {
    buffer[text.copy(buffer, size - 1)] = '\0';
}

template <std::size_t Size>
void copyText(std::string_view text, char (&buffer)[Size]) {
    copyText(text, buffer, Size);
}

// An output's name for the caller to delete[]; null, and logged, if there is no memory for it.
char* handOver(std::string_view output);

// Takes what was handed over.
std::optional<std::string> takeOver(char* text);

}  // namespace qel
