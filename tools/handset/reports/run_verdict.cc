/*
 * Ranks what can be wrong with a request: a status other than kOk hides a mismatch, and a mismatch
 * hides unasked bytes.
 */
#include "tools/handset/reports/run_verdict.h"

namespace basestation {

RequestVerdict verdictOf(const Outcome& outcome) {
  if (outcome.status != RunStatus::kOk) return RequestVerdict::kNoReply;
  if (!outcome.matched) return RequestVerdict::kMismatch;
  return outcome.unasked.empty() ? RequestVerdict::kPassed : RequestVerdict::kUnasked;
}

std::string whyUnanswered(RunStatus status, const std::string& failure) {
  return status == RunStatus::kInterrupted ? "interrupted (Ctrl-C)" : failure;
}

}  // namespace basestation
