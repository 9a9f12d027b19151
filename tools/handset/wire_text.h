// Text forms of protocol bytes for people: backslash escapes for wire text
// typed on a command line or shown on a terminal, the one-line readable form
// of a message, and where the first message in received bytes ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/message.h"

// Turns "\0", "\xHH" and "\\" into bytes; every other byte stands for itself.
// Any other escape, or a lone trailing backslash, gives nullopt and `error`.
std::optional<std::string> unescape(std::string_view text, std::string& error);

// The reverse of unescape: printable ASCII as is, a backslash doubled, NUL as
// "\0" and every other byte as "\xHH".
std::string escape(std::string_view bytes);

// "NAME ARGUMENT param1=P1 param2=P2", every field shown, text escaped, an
// empty name as "(empty)".
std::string readableMessage(const Message& message);

// A record with these fields; text beyond a field's capacity is cut off.
Message makeMessage(std::string_view name, std::string_view argument, std::int32_t param1 = 0,
                    std::int32_t param2 = 0);

// The wire text encodeMessage writes for `message`.
std::string wireOf(const Message& message);

// Decodes the first message of `bytes` (trailing bytes are ignored).
Message decodeWire(std::string_view bytes);

// Size of the first message in `bytes` when all its fields have arrived, by the
// same rules the decoder reads them with; nullopt while a field is cut short.
std::optional<std::size_t> firstMessageSize(std::string_view bytes);
