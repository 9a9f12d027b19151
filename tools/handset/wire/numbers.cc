#include "tools/handset/wire/numbers.h"

#include <cstdio>

namespace basestation {

std::string formatFixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string formatShortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace basestation
