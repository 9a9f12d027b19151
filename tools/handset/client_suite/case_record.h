// What one case of the handset suite saw, written by every connection's
// thread as it happens: the wire log, the notes the handset earned, the
// station's acts; read by the case when its handset has gone.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/handset/suite/wire_log.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// The most a case keeps of its notes (of its wire log: kWireLogCap).
constexpr std::size_t kNotesCap = 1000;

// A rule a handset broke, and its place among the rules: a request too long
// is also malformed, and so is a pipelined pair read as one, so the cause is
// told first.
struct BrokenRule {
  const char* rule;
  int rank;
};

// A note the handset earned on one receive of one connection.
struct SeenNote {
  int connection;
  int receive;
  BrokenRule broken;
  std::string text;
};

// What a case saw, written by every connection's thread.
class CaseRecord {
 public:
  explicit CaseRecord(Clock::time_point origin) : origin_(origin) {}

  void log(int connection, WireAct act, std::string bytes = "", std::string words = "") {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Whatever a handset sends, the memory stays bounded.
    if (log_.textSize() > kWireLogCap) {
      if (!logCut_) log_.add(WireEvent{0, 0, WireAct::kCut, "", "(the wire log is cut here)"});
      logCut_ = true;
      return;
    }
    log_.add(WireEvent{logMillis(std::chrono::duration<double>(Clock::now() - origin_).count()),
                       connection, act, std::move(bytes), std::move(words)});
  }
  void note(SeenNote seen) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (notes_.size() < kNotesCap) notes_.push_back(std::move(seen));
  }
  void act() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastAct_ = Clock::now();
  }
  // The station holds a reply back on purpose (wait N, pieces N): no bound
  // runs until its turn ends.
  void holding(bool on) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holding_ += on ? 1 : -1;
    lastAct_ = Clock::now();
  }
  bool holding() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return holding_ > 0;
  }
  void replied(int connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (connection == 1 && !firstReply_) firstReply_ = Clock::now();
  }
  WireLog wireLog() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::vector<SeenNote> notes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  std::optional<Clock::time_point> lastAct() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastAct_;
  }
  std::optional<Clock::time_point> firstReply() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return firstReply_;
  }

  std::atomic<bool> over{false};  // the handset has gone: waits end now

 private:
  const Clock::time_point origin_;
  mutable std::mutex mutex_;
  WireLog log_;
  bool logCut_ = false;
  std::vector<SeenNote> notes_;
  std::optional<Clock::time_point> lastAct_;
  std::optional<Clock::time_point> firstReply_;
  int holding_ = 0;
};

}  // namespace basestation
