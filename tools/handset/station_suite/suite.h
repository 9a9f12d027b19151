// The station suite: every case, grouped, in the order they are listed and
// reported, and their selection by pattern.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/station_suite/case.h"
#include "tools/handset/suite/suite_case.h"

namespace basestation {

// Every case, grouped, in the order they are listed and reported.
const std::vector<ConformCase>& conformCases();

// The cases `pattern` selects (see CasePattern).
std::vector<const ConformCase*> selectCases(const std::string& pattern);

}  // namespace basestation
