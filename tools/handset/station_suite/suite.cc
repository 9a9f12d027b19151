/*
 * Builds the table of all cases once, group by group, stamping each case with its group's title,
 * and selects from that table by pattern.
 */
#include "tools/handset/station_suite/suite.h"

#include "tools/handset/station_suite/cases/groups.h"

namespace basestation {

namespace {

struct Group {
  const char* title;
  std::vector<ConformCase> (*cases)();
};

// The order of the rows is the order in which cases are listed and reported.
constexpr Group kGroups[] = {
    {"wire", wireGroup},
    {"framing", framingGroup},
    {"malformed input", malformedGroup},
    {"schedule and timing", scheduleGroup},
    {"capacity", capacityGroup},
    {"end of run", endGroup},
};

}  // namespace

const std::vector<ConformCase>& conformCases() {
  // Built on the first call and constant afterwards, so pointers to its cases stay valid.
  static const std::vector<ConformCase> cases = [] {
    std::vector<ConformCase> all;
    for (const Group& group : kGroups) {
      for (ConformCase& c : group.cases()) {
        c.groupTitle = group.title;
        all.push_back(std::move(c));
      }
    }
    return all;
  }();
  return cases;
}

std::vector<const ConformCase*> selectCases(const std::string& pattern) {
  return selectCasesFrom(conformCases(), pattern);
}

}  // namespace basestation
