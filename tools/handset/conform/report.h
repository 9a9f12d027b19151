// The reports of `handset conform` on standard output: the readable table
// and JSON Lines (their rows printed by suite/decided_rows), and the line
// that reproduces a failed wire case.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/conform/case.h"
#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/decided_rows.h"

namespace basestation {

// A `handset` command line that sends a wire case's requests again over one
// connection to the station at `host`:`port`, each with its expected reply,
// to paste into a POSIX shell: only the suite's own bytes, escaped as `raw`
// writes them and quoted. Empty for a case no client's requests reproduce (a
// judged case, or one whose step only listens).
std::string reproduceCommand(const ConformCase& c, const std::string& host, int port);

// The readable report: the table, then the details of every case that is
// not a plain OK (with the wire log for all when `verbose`), then the summary.
std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose);
// What follows the rows: the details and the summary.
std::string formatConformTail(const std::vector<CaseResult>& results, double seconds, bool verbose);
// One JSON object a line for each case, then a summary object.
std::string formatConformJson(const std::vector<CaseResult>& results, double seconds);
std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds);

}  // namespace basestation
