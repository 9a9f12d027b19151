// The smallest words of the handset's grammars, below both the request words
// and the expected-reply words: whole 32-bit integers and field lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace basestation {

// A whole 32-bit signed decimal integer ("-12", "007"); nullopt for anything
// else, with the reason in `error`.
std::optional<std::int32_t> parseInt32(std::string_view text, std::string& error);

// False, with the reason in `error`, when `text` is longer than `limit`;
// `what` names it.
bool checkLength(std::string_view text, std::size_t limit, const char* what, std::string& error);

}  // namespace basestation
