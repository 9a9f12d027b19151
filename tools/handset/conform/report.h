// The reports of `handset conform` on standard output: the list of cases, the
// readable table and JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/conform/case.h"
#include "tools/handset/conform/case_result.h"

namespace basestation {

// The width of the id column of the list and the table: the longest id.
constexpr std::size_t kIdColumnWidth = 36;

// One line of --list: the id, whether it needs --station-command, the rule;
// with `verbose`, where the reference explains the rule.
std::string caseListLine(const ConformCase& c, bool verbose);
// One object of --list --json: id, group, title, rule (its place in the
// reference), station_command (whether it needs --station-command).
std::string caseListJson(const ConformCase& c);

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
// The table's rows of results [begin, end), each group's title before its
// first row: printed as the cases are decided.
std::string formatConformRows(const std::vector<CaseResult>& results, std::size_t begin,
                              std::size_t end);
// What follows the rows: the details and the summary.
std::string formatConformTail(const std::vector<CaseResult>& results, double seconds, bool verbose);
// One JSON object a line for each case, then a summary object.
std::string formatConformJson(const std::vector<CaseResult>& results, double seconds);
std::string formatConformJsonRows(const std::vector<CaseResult>& results, std::size_t begin,
                                  std::size_t end);
std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds);

}  // namespace basestation
