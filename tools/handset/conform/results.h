// The results of one run, one slot per selected case, found by what their
// cases observe; and the call that hands a judged case what its session saw.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tools/handset/conform/case.h"
#include "tools/handset/conform/case_result.h"

namespace basestation {

class Results {
 public:
  explicit Results(const std::vector<const ConformCase*>& cases);

  // The wire cases, in table order.
  std::vector<CaseResult*> wireCases();
  // The judged cases that need `observation`; the first, or nullptr.
  std::vector<CaseResult*> observing(Observation observation);
  CaseResult* find(Observation observation);

  // Progress: one more case decided.
  void done() { ++done_; }
  // `result` is final: nothing a session sees later changes it, so its row
  // may be printed. Called by the session after its last write to it.
  void decide(const CaseResult& result);
  void decide(const std::vector<CaseResult*>& results);
  // True once the case at `index` (of all()) is final.
  bool decided(std::size_t index);
  // Waits until another case is decided, or `timeout` has passed.
  void waitDecision(std::chrono::milliseconds timeout);
  int doneCount() const { return done_; }
  std::vector<CaseResult>& all() { return results_; }

 private:
  std::vector<CaseResult> results_;
  std::atomic<int> done_{0};
  std::mutex decidedMutex_;
  std::condition_variable decisions_;
  std::vector<bool> decided_;
  std::size_t decisionCount_ = 0;
};

// Judges a judged case on what its session saw.
void judge(CaseResult& result, const Evidence& seen);

// A failure a session saw: FAILED, or BLOCKED when the run is being
// interrupted, since the interruption caused it.
void failOrBlock(CaseResult& result, const std::string& why);

// Fails (or blocks, see failOrBlock) every case of `results` that a session
// could not run.
void failAll(const std::vector<CaseResult*>& results, const std::string& why);
// Blocks every case of `results`: `why` kept their session from running.
void blockAll(const std::vector<CaseResult*>& results, const std::string& why);

// The cases among `cases` that were selected (not null).
std::vector<CaseResult*> selected(std::initializer_list<CaseResult*> cases);

}  // namespace basestation
