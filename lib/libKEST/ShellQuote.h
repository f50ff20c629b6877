#pragma once

#include <string>
#include <string_view>

namespace qel {

// `text` as one word of which a Bourne shell interprets no character. Quote once for each shell passed.
std::string shellQuote(std::string_view text);

}  // namespace qel
