// Where the station would read wire text otherwise than a well-formed message
// says: the cases the Wireshark dissector warns of, under its names, so
// `decode` and the dissector call the same texts malformed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace basestation {

enum class WireFlag {
  kCountNotPositive,  // a length character at or below "0" ("I0" too)
  kPastEnd,           // a field runs past the bytes, or is missing
  kTextCut,           // text longer than the record keeps
  kTextNul,           // a NUL byte among the kept text
  kKind,              // a field letter other than S or I where that belongs
  kDigit,             // a digit byte outside 0-9 (the negative digits the
                      // encoder writes, all "0" or below, excepted)
  kUnknownName,       // a name that is not the protocol's (nor empty)
  kTrailingBytes,     // bytes after the message, which the station ignores
                      // (the dissector shows them as a message of their own)
};

struct WireNote {
  WireFlag flag;
  std::string text;  // for people: "field letter 0x58 where S belongs"
};

// The notes for the first message of `wire`, in field order, one per case
// found (a digit note per digit), then bytes after it; empty for one
// well-formed message.
std::vector<WireNote> inspectWire(std::string_view wire);

// The dissector's name for a case: "count_not_positive", "past_end",
// "text_cut", "text_nul", "kind", "digit", "unknown_name"; and
// "trailing_bytes", decode's own.
const char* wireFlagId(WireFlag flag);

}  // namespace basestation
