// Text forms of protocol bytes for people: backslash escapes for wire text
// typed on a command line or shown on a terminal, and the one-line readable
// form of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/message.h"

namespace basestation {

// Turns "\0", "\xHH" and "\\" into bytes; every other byte stands for itself.
// Any other escape, or a lone trailing backslash, gives nullopt and `error`.
std::optional<std::string> unescape(std::string_view text, std::string& error);

// The reverse of unescape: printable ASCII as is, a backslash doubled, NUL as
// "\0" and every other byte as "\xHH".
std::string escape(std::string_view bytes);

// "NAME ARGUMENT param1=P1 param2=P2", every field shown, text escaped, an
// empty name as "(empty)".
std::string readableMessage(const Message& message);

}  // namespace basestation
