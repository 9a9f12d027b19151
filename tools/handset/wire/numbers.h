// Numbers as the handset writes them in every report: one place, so the
// table, JSON, JUnit and messages agree.
#pragma once

#include <string>

namespace basestation {

// `value` with `decimals` decimals ("1.500" for 1.5 and 3); never a negative
// zero ("0.0", not "-0.0", for -0.01 and 1).
std::string formatFixed(double value, int decimals);

// `value` in as few digits as show it ("1.5", "45", "1e+06"), as a user
// would have typed it.
std::string formatShortest(double value);

}  // namespace basestation
