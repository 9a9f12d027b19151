/*
 * Keeps one slot per selected case and brings it to a verdict. Sessions look their slots up by
 * kind or observation and mark them through judge, failOrBlock, failAll or blockAll; settle then
 * goes over a range of slots and blocks those that were never observed. These functions take no
 * lock of their own, so callers that share slots between threads must hold one.
 */
#include "tools/handset/station_suite/results.h"

#include "tools/handset/link/interrupt.h"
#include "tools/handset/station_suite/reproduce.h"

namespace basestation {

namespace {

std::vector<CaseResult> slotsOf(const std::vector<const ConformCase*>& cases) {
  std::vector<CaseResult> results;
  for (const ConformCase* c : cases) {
    CaseResult result;
    result.suiteCase = c;
    results.push_back(result);
  }
  return results;
}

}  // namespace

Results::Results(const std::vector<const ConformCase*>& cases) : Board(slotsOf(cases)) {}

// The pointers lead into the board's own slots, so those must stay in place while a session holds
// them.
std::vector<CaseResult*> Results::wireCases() {
  std::vector<CaseResult*> found;
  for (CaseResult& result : all()) {
    if (stationCase(result).wire() != nullptr) found.push_back(&result);
  }
  return found;
}

std::vector<CaseResult*> Results::observing(Observation observation) {
  std::vector<CaseResult*> found;
  for (CaseResult& result : all()) {
    const JudgedCheck* judged = stationCase(result).judged();
    if (judged != nullptr && judged->observation == observation) found.push_back(&result);
  }
  return found;
}

CaseResult* Results::find(Observation observation) {
  const std::vector<CaseResult*> found = observing(observation);
  return found.empty() ? nullptr : found.front();
}

std::size_t settle(std::vector<CaseResult>& results, std::size_t settled, std::size_t upTo,
                   const std::string& whyUnseen, const std::string& host, int port) {
  for (std::size_t i = settled; i < upTo; ++i) {
    CaseResult& result = results[i];
    // A slot already at kBlocked or above keeps its own verdict and reason.
    if (!result.observed && result.verdict < Verdict::kBlocked) result.block("", whyUnseen);
    if (result.verdict == Verdict::kFailed) {
      result.reproduce = reproduceCommand(stationCase(result), host, port);
    }
  }
  // With `settled` 3 and `upTo` 5, slots 3 and 4 are handled and 5 comes back, ready to be the
  // next call's `settled`.
  return upTo;
}

// `result` must be a judged case, since a wire case has no judged() to call.
void judge(CaseResult& result, const Evidence& seen) {
  // What an interrupted session saw is cut short: not a verdict.
  if (interruptRequested()) {
    result.block("", "the run was interrupted");
  } else {
    stationCase(result).judged()->judge(seen, result);
  }
  // Without this, settle would block a case that was judged OK as never seen.
  result.observed = true;
}

void failOrBlock(CaseResult& result, const std::string& why) {
  if (interruptRequested()) {
    result.block("", "the run was interrupted");
  } else {
    result.note(Verdict::kFailed, why);
  }
}

void failAll(const std::vector<CaseResult*>& results, const std::string& why) {
  for (CaseResult* result : results) failOrBlock(*result, why);
}

void blockAll(const std::vector<CaseResult*>& results, const std::string& why) {
  for (CaseResult* result : results) result->block("", why);
}

std::vector<CaseResult*> selected(std::initializer_list<CaseResult*> cases) {
  std::vector<CaseResult*> found;
  for (CaseResult* result : cases) {
    if (result != nullptr) found.push_back(result);
  }
  return found;
}

}  // namespace basestation
