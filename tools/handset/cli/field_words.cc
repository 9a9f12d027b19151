/*
 * Reads whole integers and checks lengths for the word grammars; a failure is told by the return
 * value, with the quoted word and the reason in `error`.
 */
#include "tools/handset/cli/field_words.h"

#include <charconv>
#include <limits>

#include "tools/handset/wire/wire_text.h"

namespace basestation {

// Parses into 64 bits, then narrows: 2147483648 parses but fails the range test. A number too long
// even for 64 bits still has all its digits consumed, so it gets the range message too, while
// "12x" stops early and is no integer. A leading plus or blank is refused.
std::optional<std::int32_t> parseInt32(std::string_view text, std::string& error) {
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  if (text.empty() || problem == std::errc::invalid_argument || stop != end) {
    error = quoted(text) + " is not an integer";
    return std::nullopt;
  }
  if (problem == std::errc::result_out_of_range ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    error = quoted(text) + " is outside the 32-bit range";
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The limit is inclusive: a text of exactly `limit` bytes passes.
bool checkLength(std::string_view text, std::size_t limit, const char* what, std::string& error) {
  if (text.size() <= limit) return true;
  error = std::string(what) + " " + quoted(text) + " is longer than " + std::to_string(limit) +
          " characters";
  return false;
}

}  // namespace basestation
