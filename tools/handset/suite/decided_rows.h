// The rows of a conformance run, either suite's: a row a case (the table's
// line or a JSON object), printed while the run goes in table order, each as
// soon as every case up to it is decided, so a CI log shows the run as it
// goes and reads the same in every run. Printing sets no verdict: each suite
// settles its results before their rows are printed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/suite_case.h"

namespace basestation {

// The width of the id column of the list and the table: the longest id.
constexpr std::size_t kIdColumnWidth = 36;

// One line of --list: the id, whether it needs --station-command
// (`ownStation`), the rule; with `verbose`, where the reference explains it.
std::string caseListLine(const SuiteCase& c, bool ownStation, bool verbose);
// One object of --list --json: id, group, title, rule (its place in the
// reference), station_command (`ownStation`).
std::string caseListJson(const SuiteCase& c, bool ownStation);

// The table's rows of results [begin, end), each group's title before its
// first row.
std::string formatConformRows(const std::vector<CaseResult>& results, std::size_t begin,
                              std::size_t end);
// One JSON object a line for each of results [begin, end).
std::string formatConformJsonRows(const std::vector<CaseResult>& results, std::size_t begin,
                                  std::size_t end);

class DecidedRows {
 public:
  // The rows go to `out`: the table's, or JSON objects with `json`.
  DecidedRows(bool json, std::FILE* out) : json_(json), out_(out) {}

  // Prints the rows of `results` up to `upTo` (every case before it decided
  // and settled) after those already printed.
  void print(const std::vector<CaseResult>& results, std::size_t upTo);
  // How many rows are printed.
  std::size_t printed() const { return printed_; }

 private:
  bool json_;
  std::FILE* out_;
  std::size_t printed_ = 0;
};

}  // namespace basestation
