// The reports of a conformance run on standard output, either suite's: the
// readable table and JSON Lines (their rows printed by suite/decided_rows),
// the details of the cases and the summary.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/decided_rows.h"

namespace basestation {

// The readable report: the table, then the details of every case that is
// not a plain OK (with the wire log for all when `verbose`), then the summary.
std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose);
// What follows the rows: the details and the summary.
std::string formatConformTail(const std::vector<CaseResult>& results, double seconds, bool verbose);
// A rule that FAILED several cases, and how many: one mistake, told once.
struct RepeatedRule {
  std::string rule;  // its id in docs/protocol.md
  int cases = 0;
};
// The rules FAILED cases broke more than once, the most broken first.
std::vector<RepeatedRule> repeatedRules(const std::vector<CaseResult>& results);
// The summary's one line: the count of cases and of each verdict, the time.
std::string conformSummaryLine(const std::vector<CaseResult>& results, double seconds);
// One JSON object a line for each case, then a summary object.
std::string formatConformJson(const std::vector<CaseResult>& results, double seconds);
std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds);

}  // namespace basestation
