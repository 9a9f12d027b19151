// The groups of cases, one source file each: every case of a group with its
// id, its rule in words and its check.
#pragma once

#include <vector>

#include "tools/handset/station_suite/case.h"

namespace basestation {

std::vector<ConformCase> wireGroup();
std::vector<ConformCase> framingGroup();
std::vector<ConformCase> malformedGroup();
std::vector<ConformCase> scheduleGroup();
std::vector<ConformCase> capacityGroup();
std::vector<ConformCase> endGroup();

}  // namespace basestation
