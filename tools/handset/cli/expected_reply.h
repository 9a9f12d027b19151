// A reply as a tester expects it (--expect and script lines), written in the
// words of `send`: NAME [ARGUMENT] [PARAM1 [PARAM2]], where only the fields
// given are checked.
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
};

// Reads REPLY words separated by blanks. A protocol name with a space
// ("CNX OK") is read whole; the argument follows only for names that carry
// one; \0, \xHH and \\ escapes work in the name and argument. nullopt with
// `error` for anything else.
std::optional<ExpectedReply> parseExpectedReply(std::string_view text, std::string& error);

// True when `reply` has every field `expected` names.
bool matchesReply(const ExpectedReply& expected, const Message& reply);

// The words of `expected`, as it could be written again ("CNX OK 0 6796").
std::string expectedText(const ExpectedReply& expected);

}  // namespace basestation
