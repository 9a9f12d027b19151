#include "tools/handset/wire/numbers.h"

#include <cstdio>

namespace basestation {

std::string formatFixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to zero is zero: clocks read a hair apart give
  // -0.000001, which no report should show as "-0.0".
  if (text[0] == '-' && std::string(text + 1).find_first_not_of("0.") == std::string::npos) {
    return text + 1;
  }
  return text;
}

std::string formatShortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace basestation
