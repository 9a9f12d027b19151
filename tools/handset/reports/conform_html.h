// The --html page of a conformance run: a row per case, and the timeline
// drawn from the events of the cases' wire logs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/reports/html.h"
#include "tools/handset/suite/case_result.h"

namespace basestation {

// Fills `model` with the rows of `results` (each with its rule and, for a
// failed wire case, its reproduce line) and a lane per client
// connection: a connect starts one, then its requests and replies (the first
// reply on a lane its acceptance); a close, a half-close or the station's
// close ends it, a reset or a failed connection resets it. A schedule case's
// log names a client served at a time: the reply there is its mark. A session ends where one of its
// clients connects again; behind each, the station's passes, counted from the first reply it got.
// With `caseByCase` (the handset suite, whose cases each serve connections
// of their own) a case is a group of its own instead, a lane per connection.
// The passes drawn are the station's at `pace` (--pace).
void fillConformReport(const std::vector<CaseResult>& results, ReportModel& model,
                       bool caseByCase = false, double pace = 1);

// How a run's page is drawn: case by case (the handset suite), where its
// rule links lead (--rules-url; empty: relative, as the text report writes
// them), and the pace the station was judged at (--pace).
struct ConformPage {
  bool caseByCase = false;
  std::string rulesUrl;
  double pace = 1;
};

// Writes the page of a run against `target` (what it judged, in words) that
// took `seconds` and ends with `status` to `path` when one is given (--html):
// `status`, or kExitStation when the page could not be written (the reason
// printed on `err`). The page's verdict is the text report's closing line, or
// `verdict` when given (a run that judged no case says why).
int writeConformHtml(const std::string& path, const std::string& target,
                     const std::vector<CaseResult>& results, double seconds, int status,
                     const ConformPage& page, std::FILE* err, const std::string& verdict = "");

}  // namespace basestation
