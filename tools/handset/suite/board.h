// The results of a run, one slot a selected case in table order, decided in
// any order by the threads that run the cases: the rows may be printed, in
// table order, as far as every case from the first on is decided.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tools/handset/suite/case_result.h"

namespace basestation {

class Board {
 public:
  // One result a case, in table order.
  explicit Board(std::vector<CaseResult> results);

  // Progress: one more case done.
  void done() { ++done_; }
  int doneCount() const { return done_; }

  // `result`, a slot of all() written in place, is final: nothing written
  // later changes it, so its row may be printed. Called after the last write
  // to it.
  void decide(const CaseResult& result);
  void decide(const std::vector<CaseResult*>& results);
  // The slot at `index` becomes `result`, final.
  void decide(std::size_t index, CaseResult result);
  // True once the case at `index` (of all()) is final.
  bool decided(std::size_t index);
  // How many cases are final from the first on.
  std::size_t decidedPrefix();
  // Waits until another case is decided, or `timeout` has passed.
  void waitDecision(std::chrono::milliseconds timeout);

  // Every slot: those decided are read by any thread, the others written
  // only by the one that decides them.
  std::vector<CaseResult>& all() { return results_; }

 private:
  void mark(std::size_t index);

  std::vector<CaseResult> results_;
  std::atomic<int> done_{0};
  std::mutex mutex_;
  std::condition_variable decisions_;
  std::vector<bool> decided_;
  std::size_t decisionCount_ = 0;
};

}  // namespace basestation
