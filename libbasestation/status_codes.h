// Inside the library: the status code of each C++ outcome.
#pragma once

#include "basestation/common.h"
#include "protocol/whole_message.h"

namespace basestation {

// Maps each outcome of the message check to its public status, usable in constant expressions;
// without a default case, compilers that warn about unhandled enumerators can flag a new one.
constexpr int statusOf(Wholeness result) {
  switch (result) {
    case Wholeness::kWhole:
      return BASESTATION_OK;
    case Wholeness::kNeedMore:
      return BASESTATION_NEED_MORE;
    case Wholeness::kKind:
      return BASESTATION_E_MALFORMED_KIND;
    case Wholeness::kCount:
      return BASESTATION_E_MALFORMED_COUNT;
    case Wholeness::kLong:
      return BASESTATION_E_MALFORMED_LONG;
    case Wholeness::kNul:
      return BASESTATION_E_MALFORMED_NUL;
    case Wholeness::kDigit:
      return BASESTATION_E_MALFORMED_DIGIT;
    case Wholeness::kRange:
      return BASESTATION_E_MALFORMED_RANGE;
  }
  // Reached only by a value outside the cases above, such as a cast integer.
  return BASESTATION_E_INVALID;
}

}  // namespace basestation
