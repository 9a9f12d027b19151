// Console reporter for the benchmark programs that also remembers each
// benchmark's times per iteration, so a program can print ratios of two
// benchmarks measured in the same run, and whether any benchmark reported an
// error, so a program whose path stopped giving the right answer exits non-zero.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace basestation {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so piped and logged output stays plain text.
  RecordingReporter() : ConsoleReporter(isTerminal(stdout) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_ = true;
      } else {
        record(run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Real and CPU time per iteration of a benchmark, in nanoseconds.
  struct Times {
    double real = std::nan("");
    double cpu = std::nan("");
  };

  // The times of benchmark `name`: the medians over repetitions when the run
  // was repeated, otherwise those of the one run; NaN when `name` did not run.
  Times nanosPerIteration(const std::string& name) const {
    const auto median = medians_.find(name);
    if (median != medians_.end()) return median->second;
    const auto single = singles_.find(name);
    return single != singles_.end() ? single->second : Times{};
  }

  bool failed() const { return failed_; }

 private:
  void record(const Run& run) {
    if (run.iterations <= 0) return;
    // Aggregates hold the statistic of the repetitions' accumulated times with
    // the iteration count of one repetition, so the same division applies.
    const double iterations = static_cast<double>(run.iterations);
    const Times times{run.real_accumulated_time * 1e9 / iterations,
                      run.cpu_accumulated_time * 1e9 / iterations};
    const std::string name = run.run_name.str();
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") medians_[name] = times;
    } else {
      singles_[name] = times;
    }
  }

  std::map<std::string, Times> medians_;
  std::map<std::string, Times> singles_;
  bool failed_ = false;
};

// Runs the registered benchmarks named on the command line through `reporter`.
// False, after a line naming `what`, when the arguments are not understood or
// a benchmarked path gave a wrong result.
inline bool runBenchmarks(int argc, char** argv, RecordingReporter& reporter, const char* what) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.failed()) {
    std::fprintf(stderr, "a benchmarked %s gave a wrong result\n", what);
    return false;
  }
  return true;
}

}  // namespace basestation
