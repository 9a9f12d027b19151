// The JUnit report of a run, when --junit asked for one: one test case per
// request, passed, failed on a mismatch, or an error when no reply came.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/output/run_outcome.h"
#include "tools/handset/reports/junit.h"
#include "tools/handset/system/clock.h"

namespace basestation {

class RunReport {
 public:
  // `suite` names the run (the script, or the command line).
  RunReport(const Options& options, std::string suite);

  bool wanted() const { return report_.has_value(); }

  // Records what became of `request` as the test case `name`.
  void record(const std::string& name, const Request& request, const Outcome& outcome);

  // Records a request the run ended before, and why.
  void notSent(const std::string& name, const std::string& why);

  // Writes the report: `status`, or RunStatus::kStationFailed when it could not be
  // written (the reason printed).
  RunStatus finish(RunStatus status, std::FILE* err);

 private:
  std::optional<JunitReport> report_;
  const Clock::time_point start_ = Clock::now();
};

}  // namespace basestation
