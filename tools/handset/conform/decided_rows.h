// The rows of a conformance run printed while it runs: in table order, each
// as soon as every case up to it is decided, so a CI log shows the run as it
// goes and reads the same in every run.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/case_result.h"

namespace basestation {

class DecidedRows {
 public:
  // The rows go to `out`: the table's, or JSON objects with --json.
  DecidedRows(const Options& options, std::FILE* out) : options_(options), out_(out) {}

  // Prints the rows of `results` the first `sessionsEnded` sessions decided
  // (a case is decided once the session that observes it has ended), after
  // those already printed. A case none of them saw is BLOCKED for
  // `whyUnseen`; a FAILED wire case gets the command line that reproduces it.
  void print(std::vector<CaseResult>& results, int sessionsEnded, const std::string& whyUnseen);
  // The same for cases decided one by one: prints, in table order, the rows
  // up to the first case `decided` (given its index) says is not yet final,
  // a case none of them saw BLOCKED for `whyUnseen`.
  void print(std::vector<CaseResult>& results, const std::function<bool(std::size_t)>& decided,
             const std::string& whyUnseen);

 private:
  const Options& options_;
  std::FILE* out_;
  std::size_t printed_ = 0;
};

}  // namespace basestation
