/*
 * Tracks which result slots are final, under one mutex. Each decision goes through mark() and then
 * wakes waitDecision(), after which decidedPrefix() tells how far the finished run of slots
 * reaches.
 */
#include "tools/handset/suite/board.h"

#include <utility>

namespace basestation {

Board::Board(std::vector<CaseResult> results)
    : results_(std::move(results)), decided_(results_.size(), false) {}

// The caller holds mutex_.
void Board::mark(std::size_t index) {
  results_[index].wireLog.freeze();
  decided_[index] = true;
  ++decisionCount_;
}

void Board::decide(const CaseResult& result) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The index comes from the address, so `result` must be the slot itself, not a copy.
    mark(static_cast<std::size_t>(&result - results_.data()));
  }
  decisions_.notify_all();
}

void Board::decide(const std::vector<CaseResult*>& results) {
  for (const CaseResult* result : results) decide(*result);
}

void Board::decide(std::size_t index, CaseResult result) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    results_[index] = std::move(result);
    // After the assignment, which replaces the slot's log and its frozen flag too.
    mark(index);
  }
  decisions_.notify_all();
}

bool Board::decided(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return decided_[index];
}

std::size_t Board::decidedPrefix() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Slots decided, decided, open, decided give 2.
  std::size_t prefix = 0;
  while (prefix < decided_.size() && decided_[prefix]) ++prefix;
  return prefix;
}

void Board::waitDecision(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A decision made before this call does not end the wait.
  const std::size_t seen = decisionCount_;
  decisions_.wait_for(lock, timeout, [&] { return decisionCount_ != seen; });
}

}  // namespace basestation
