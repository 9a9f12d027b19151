/*
 * Feeds the outcome of each request into a JunitReport, which exists only when a JUnit path was
 * given; without one, recording does nothing and finish hands back the status it got. record picks
 * the kind of test case from verdictOf, and finish writes the report once the requests are
 * recorded.
 */
#include "tools/handset/reports/run_junit.h"

#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/output/output.h"
#include "tools/handset/reports/run_verdict.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

RunReport::RunReport(const Options& options, std::string suite) {
  if (!options.junitPath.empty()) report_.emplace(std::move(suite), options.junitPath);
}

void RunReport::record(const std::string& name, const Request& request, const Outcome& outcome) {
  if (!report_) return;
  const double seconds = std::chrono::duration<double>(outcome.exchange.waited).count();
  switch (verdictOf(outcome)) {
    case RequestVerdict::kPassed:
      report_->passed(name, seconds);
      return;
    case RequestVerdict::kMismatch:
      // Dereferences request.expected unchecked, so a mismatch must come only from a request that
      // has an expected reply.
      report_->failed(
          name, seconds, expectedText(*request.expected),
          receivedText(*request.expected, replyOf(outcome.exchange), outcome.exchange.received));
      return;
    case RequestVerdict::kUnasked:
      report_->failure(name, seconds, outcome.unasked, "", "");
      return;
    case RequestVerdict::kNoReply:
      report_->error(name, seconds, whyUnanswered(outcome.status, outcome.failure));
      return;
  }
}

void RunReport::notSent(const std::string& name, const std::string& why) {
  if (report_) report_->error(name, 0, "not sent: " + why);
}

RunStatus RunReport::finish(RunStatus status, std::FILE* err) {
  if (!report_) return status;
  std::string problem;
  // The suite's time runs from the construction of this object, where start_ is set.
  if (report_->write(std::chrono::duration<double>(Clock::now() - start_).count(), problem)) {
    return status;
  }
  printMessage(err, "--junit: " + problem);
  // Only kOk is replaced, so a run that already failed keeps its own reason.
  return status == RunStatus::kOk ? RunStatus::kStationFailed : status;
}

}  // namespace basestation
