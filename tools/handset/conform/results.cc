/*
 * Holds one result slot per selected case and hands out pointers into them, which sessions fill in
 * and then mark as final with decide(). A printing thread can sleep in waitDecision() and ask
 * decided() which rows are ready. The mutex covers the decided flags and their counter, not the
 * results themselves, so a session must finish writing a result before it decides it. The free
 * functions below apply a verdict to one or many slots and turn failures into BLOCKED once the run
 * is interrupted.
 */
#include "tools/handset/conform/results.h"

#include "tools/handset/link/interrupt.h"

namespace basestation {

Results::Results(const std::vector<const ConformCase*>& cases) {
  for (const ConformCase* c : cases) {
    CaseResult result;
    result.conformCase = c;
    // The slots must not be added to or removed after this, as the pointers handed out and the
    // indexes of decided_ depend on their places.
    results_.push_back(result);
  }
  decided_.assign(results_.size(), false);
}

void Results::decide(const CaseResult& result) {
  {
    const std::lock_guard<std::mutex> lock(decidedMutex_);
    // The index comes from the address, so `result` must be the slot itself; a copy would give a
    // meaningless index.
    decided_[static_cast<std::size_t>(&result - results_.data())] = true;
    ++decisionCount_;
  }
  decisions_.notify_all();
}

void Results::decide(const std::vector<CaseResult*>& results) {
  for (const CaseResult* result : results) decide(*result);
}

bool Results::decided(std::size_t index) {
  const std::lock_guard<std::mutex> lock(decidedMutex_);
  return decided_[index];
}

void Results::waitDecision(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(decidedMutex_);
  // Only decisions made after this point end the wait. One made just before the call goes
  // unnoticed until the timeout, so callers need a bounded timeout and must check decided() again.
  const std::size_t seen = decisionCount_;
  decisions_.wait_for(lock, timeout, [&] { return decisionCount_ != seen; });
}

std::vector<CaseResult*> Results::wireCases() {
  std::vector<CaseResult*> found;
  for (CaseResult& result : results_) {
    if (result.conformCase->wire() != nullptr) found.push_back(&result);
  }
  return found;
}

std::vector<CaseResult*> Results::observing(Observation observation) {
  std::vector<CaseResult*> found;
  for (CaseResult& result : results_) {
    const JudgedCheck* judged = result.conformCase->judged();
    if (judged != nullptr && judged->observation == observation) found.push_back(&result);
  }
  return found;
}

CaseResult* Results::find(Observation observation) {
  const std::vector<CaseResult*> found = observing(observation);
  return found.empty() ? nullptr : found.front();
}

// For judged cases only: judged() is used here without a null check.
void judge(CaseResult& result, const Evidence& seen) {
  // What an interrupted session saw is cut short: not a verdict.
  if (interruptRequested()) {
    result.block("", "the run was interrupted");
  } else {
    result.conformCase->judged()->judge(seen, result);
  }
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
    // find() gives nullptr for an observation no selected case needs, so its results can be passed
    // here directly.
    if (result != nullptr) found.push_back(result);
  }
  return found;
}

}  // namespace basestation
