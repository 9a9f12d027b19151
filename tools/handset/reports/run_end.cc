/*
 * Turns the outcome of a conformance run into messages, reports and an exit status. Two checks
 * refuse bad usage before the run starts. Afterwards endConformRun takes a run with verdicts and
 * endUnjudgedRun one without. Both write the HTML page first and the JUnit report second, and a
 * report that cannot be written can change the status they return.
 */
#include "tools/handset/reports/run_end.h"

#include <csignal>
#include <string>

#include "tools/handset/cli/exit_status.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/report_path.h"
#include "tools/handset/reports/conform_html.h"
#include "tools/handset/reports/conform_junit.h"
#include "tools/handset/suite/suite_case.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

bool casesPatternHolds(const ConformOptions& conform, std::FILE* err) {
  if (!emptyCasesItem(conform.cases)) return true;
  printMessage(err, "conform: --cases '" + escape(conform.cases) +
                        "' has an empty pattern: separate patterns with single commas, with "
                        "none at either end");
  return false;
}

bool reportPathHolds(const Options& options, std::FILE* err) {
  std::string error;
  // An empty path means no report was asked for, so it passes without reaching checkOutputPath.
  if (options.junitPath.empty() || checkOutputPath(options.junitPath, error)) return true;
  printMessage(err, "conform: " + escape(error));
  return false;
}

int endConformRun(const Invocation& invocation, const std::vector<CaseResult>& results,
                  const std::vector<LeftOut>& leftOut, const ConformRun& run, std::FILE* err) {
  const int signal = run.signal;
  const double seconds = run.seconds;
  const Options& options = invocation.options;
  const Tally counts = tally(results);
  // Blocked cases fail the run just as failed ones do. With two nonStrict cases and nothing failed
  // or blocked, the run passes, unless strict is set.
  bool failed = counts.failed > 0 || counts.blocked > 0 ||
                (invocation.conform.strict && counts.nonStrict > 0);
  // A signal outranks the verdicts. This is settled before the page is written because the page is
  // given the status too.
  const int ended = signal == SIGTERM ? kExitTerminated
                    : signal != 0     ? kExitInterrupted
                    : failed          ? kExitStation
                                      : kExitOk;
  const ConformPage page{!invocation.conform.clientCommand.empty(), invocation.conform.rulesUrl,
                         run.pace};
  // A return other than the status passed in counts as a failure of the page, which fails a run
  // whose verdicts were good.
  if (writeConformHtml(options.htmlPath, run.target, results, seconds, ended, page, err) != ended) {
    failed = true;
  }
  if (!options.junitPath.empty()) {
    std::string error;
    if (!writeConformJunit(options.junitPath, results, leftOut, seconds, error, run.pace)) {
      printMessage(err, "conform: " + error);
      return kExitStation;
    }
  }
  if (signal != 0) {
    printMessage(err, std::string("conform: interrupted by ") +
                          (signal == SIGTERM ? "SIGTERM" : "Ctrl-C") + "; the " + run.started +
                          " it started are stopped");
    return ended;
  }
  return failed ? kExitStation : kExitOk;
}

int endUnjudgedRun(const Invocation& invocation, const std::string& target, const std::string& why,
                   double seconds, std::FILE* err) {
  const Options& options = invocation.options;
  printMessage(err, "conform: " + why + " (no case judged)");
  // Written all the same, so no report of an earlier run is left to be read
  // as this one's.
  const ConformPage page{false, invocation.conform.rulesUrl};
  int status = writeConformHtml(options.htmlPath, target, {}, seconds, kExitRunError, page, err,
                                "no case judged: " + why);
  if (!options.junitPath.empty()) {
    std::string error;
    if (!writeConformJunitNotJudged(options.junitPath, why, seconds, error)) {
      printMessage(err, "conform: " + error);
      // A failed JUnit report replaces whatever status the page gave.
      status = kExitStation;
    }
  }
  return status;
}

}  // namespace basestation
