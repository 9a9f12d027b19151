// A reply as a tester expects it (--expect and script lines), written in the
// words of `send`: NAME [ARGUMENT] [PARAM1 [PARAM2]], where only the fields
// given are checked; or `raw TEXT`, the reply's exact bytes in raw's escapes
// (for a reply the words cannot express, as a recorded session needs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message.h"

namespace basestation {

struct ExpectedReply {
  std::string name;                     // kEmptyName in the words stands for ""
  std::optional<std::string> argument;  // checked when given
  std::vector<std::int32_t> params;     // param1, then param2, as many as given
  std::optional<std::string> wire;      // "raw TEXT": every byte, the fields above unused
};

// Reads REPLY words separated by blanks. A protocol name with a space
// ("CNX OK") is read whole; the argument follows only for names that carry
// one; \0, \xHH and \\ escapes work in the name and argument. "raw" as the
// first word takes exactly one word of escaped bytes. nullopt with `error` for
// anything else.
std::optional<ExpectedReply> parseExpectedReply(std::string_view text, std::string& error);

// True when `reply`, decoded from the bytes `wire`, has every field
// `expected` names, or, for raw, when `wire` holds exactly its bytes.
bool matchesReply(const ExpectedReply& expected, const Message& reply, std::string_view wire);

// How a reply is shown beside `expected` when it differs: its readable form,
// after its exact bytes and a colon for a raw expectation.
std::string receivedText(const ExpectedReply& expected, const Message& reply,
                         std::string_view wire);

// The words of `expected`, as it could be written again ("CNX OK 0 6796",
// "raw S0I10I10").
std::string expectedText(const ExpectedReply& expected);

// The wire bytes `text` (a reply in the words of a script line: NAME
// [ARGUMENT] [PARAM1 [PARAM2]], or raw TEXT, then `raw` is set) stands for,
// as serve and the relay's --replace-reply send it; fields not written are
// sent empty or 0. nullopt with `error` otherwise.
std::optional<std::string> replyBytes(std::string_view text, bool& raw, std::string& error);

}  // namespace basestation
