// Text forms of protocol bytes for people: backslash escapes for wire text
// typed on a command line or shown on a terminal, and the one-line readable
// form of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message.h"

namespace basestation {

// The text of a fixed record field, which may fill its array without a NUL.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// Turns "\0", "\xHH" and "\\" into bytes; every other byte stands for itself.
// Any other escape, or a lone trailing backslash, gives nullopt and `error`.
std::optional<std::string> unescape(std::string_view text, std::string& error);

// The reverse of unescape: printable ASCII as is, a backslash doubled, NUL as
// "\0" and every other byte as "\xHH".
std::string escape(std::string_view bytes);

// The request word, and the expected-reply word, for wire text given as bytes.
constexpr char kRawWord[] = "raw";

// `bytes` escaped as one word of a script line: as escape, and blanks and
// quotes as "\xHH" too, so the line's splitting leaves the word whole.
std::string wireWord(std::string_view bytes);

// Text a user wrote in the notation above (a script line), shown again: as
// escape, but backslashes stay as written, since there they already begin
// escapes.
std::string escapeControls(std::string_view text);

// `text` escaped and in single quotes: how messages quote what came from a
// file, standard input, the command line or the station, so no control byte
// reaches the terminal and a NUL cuts nothing short.
std::string quoted(std::string_view text);

// How a run of bytes is written for people: escape or quoted.
using BytesForm = std::string (*)(std::string_view);

// `bytes` written in `form`, cut after `limit` bytes with the whole count
// said: "'abc'... (300 bytes)"; `aside`, when cut, follows the count in the
// parentheses. Each caller names its own limit.
std::string cutBytes(std::string_view bytes, std::size_t limit, BytesForm form,
                     std::string_view aside = {});

// The lines of `text`, each without its line end (LF, or CR LF); a last
// line without one counts too, an empty text has none.
std::vector<std::string_view> splitLines(std::string_view text);

// How an empty name is shown, and written in an expected reply.
constexpr char kEmptyName[] = "(empty)";

// `name` escaped, or kEmptyName when it is empty.
std::string shownName(std::string_view name);

// "NAME ARGUMENT param1=P1 param2=P2", every field the message carries
// shown (CNX RQ: no param2), text escaped, the name as shownName writes it.
std::string readableMessage(const Message& message);

}  // namespace basestation
