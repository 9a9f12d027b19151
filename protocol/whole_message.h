// Reading a message the way a client puts a reply together: each field is
// checked as it arrives, so a message is told whole, still arriving, or not
// well-formed as soon as its bytes say so. The station itself reads requests
// leniently (decodeMessage); this is for the other side.
#pragma once

#include <cstddef>

#include "protocol/message.h"

namespace basestation {

enum class Wholeness {
  kWhole,
  kNeedMore,
  kKind,   // a field letter other than the one that belongs
  kCount,  // a count below 0, or an integer's outside 1-10
  kLong,   // text longer than its record field
  kNul,    // a NUL byte inside a text
  kDigit,  // a digit byte no encoder writes (a negative value's, all "0"
           // or below, are its)
  kRange,  // digits beyond the 32-bit range
};

struct WholeRead {
  Wholeness result = Wholeness::kNeedMore;
  // kWhole: the bytes the message took; malformed: where the field at fault
  // begins; kNeedMore: 0.
  std::size_t at = 0;
};

// Reads the message at the start of the `size` bytes at `in`: kWhole with
// `message` set (exactly as decodeMessage reads it), kNeedMore when every
// byte so far is the start of a well-formed message, or the first fault met.
// Never reads past `size`; `message` is written only when whole.
WholeRead readWhole(const char* in, std::size_t size, Message& message);

}  // namespace basestation
