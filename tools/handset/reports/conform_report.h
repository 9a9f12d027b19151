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
// What follows the rows: the details and the summary. A run judged at a
// `pace` other than 1 (--pace) says so in its summary.
std::string formatConformTail(const std::vector<CaseResult>& results, double seconds, bool verbose,
                              double pace = 1);
// A rule that FAILED several cases, and how many: one mistake, told once.
struct RepeatedRule {
  std::string rule;  // its id in docs/protocol.md
  int cases = 0;
};
// The rules FAILED cases broke more than once, the most broken first.
std::vector<RepeatedRule> repeatedRules(const std::vector<CaseResult>& results);
// The summary's one line: the count of cases and of each verdict, the time,
// and the pace when it is not 1 ("at pace 0.1"), so that a quick run is never
// read as one at the protocol's pace.
std::string conformSummaryLine(const std::vector<CaseResult>& results, double seconds,
                               double pace = 1);
// One JSON object a line for each case, then a summary object.
std::string formatConformJson(const std::vector<CaseResult>& results, double seconds);
std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds,
                                     double pace = 1);
// The name of a run's JUnit report: "conform", or "conform at pace 0.1".
std::string conformReportName(double pace);

}  // namespace basestation
