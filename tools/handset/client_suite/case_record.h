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

#include "tools/handset/serve/player.h"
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

// How far one connection of the handset's took the session, as the
// station's turns on it ended.
struct SessionSeen {
  int connection = 0;
  int requests = 0;      // requests that came on it
  int wholeReplies = 0;  // replies sent whole on it
  bool actDone = false;  // the case's own act (its last line of the first section) came to pass
  // Its first turn that the handset cut short: it left during a wait, between
  // pieces, or before a request (then `line` is the request it did not send,
  // counted from 1 within the section).
  std::optional<Departure> left;
  bool leftBeforeRequest = false;
  int line = 0;
};

// The most connections whose sessions a case keeps (its notes: kNotesCap).
constexpr std::size_t kSessionsCap = 64;

// What a case saw, written by every connection's thread.
class CaseRecord {
 public:
  // `steps`: the script the connections play, for the turns' places;
  // `actStep`, one of them: the step whose outcome the case observes (the
  // CALL's, or the request the station turns the handset away at).
  CaseRecord(Clock::time_point origin, const std::vector<ServeStep>* steps = nullptr,
             const ServeStep* actStep = nullptr)
      : origin_(origin), steps_(steps), actStep_(actStep) {}

  void log(int connection, WireAct act, std::string bytes = "", std::string words = "") {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (act == WireAct::kRequest) lastRequest_ = Clock::now();
    // Whatever a handset sends, the memory stays bounded.
    if (log_.textSize() > kWireLogCap) {
      if (!logCut_) log_.add(WireEvent{0, 0, WireAct::kCut, "", "(the wire log is cut here)"});
      logCut_ = true;
      return;
    }
    log_.add(WireEvent{logMicros(std::chrono::duration<double>(Clock::now() - origin_).count()),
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
  // A turn of the station's ended: how far the session came.
  void played(const Turn& turn) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool whole = turn.requestCame && turn.failure.empty() && !turn.left;
    // Told whatever the connection's number: a handset may make hundreds
    // before the one that completes its session.
    if (whole && turn.step != nullptr && turn.step == actStep_) actSeen_ = true;
    SessionSeen* seen = sessionOf(turn.client);
    if (seen == nullptr) return;
    if (turn.requestCame) ++seen->requests;
    if (whole && !turn.sent.empty()) ++seen->wholeReplies;
    if (whole && turn.step != nullptr && turn.step == actStep_) seen->actDone = true;
    if (seen->left || seen->actDone) return;
    if (turn.left) {
      seen->left = turn.left;
      seen->line = lineOf(turn.step);
    } else if (!turn.requestCame && turn.failed == TurnFailure::kClientClosed) {
      seen->leftBeforeRequest = true;
      seen->line = lineOf(turn.step);
    }
  }
  // The case's own act came to pass on some connection.
  bool actSeen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return actSeen_;
  }
  std::vector<SessionSeen> sessions() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
  }
  std::optional<Clock::time_point> lastRequest() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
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
  SessionSeen* sessionOf(int connection) {
    for (SessionSeen& seen : sessions_) {
      if (seen.connection == connection) return &seen;
    }
    if (sessions_.size() >= kSessionsCap) return nullptr;
    sessions_.push_back(SessionSeen{});
    sessions_.back().connection = connection;
    return &sessions_.back();
  }
  // The place of `step` among the request lines of its connection's
  // section, from 1; 0 when unknown.
  int lineOf(const ServeStep* step) const {
    if (step == nullptr || steps_ == nullptr || steps_->empty()) return 0;
    const ServeStep* first = steps_->data();
    if (step < first || step >= first + steps_->size()) return 0;
    int line = 0;
    for (const ServeStep* at = first; at <= step; ++at) {
      if (at->connection == step->connection) ++line;
    }
    return line;
  }

  const Clock::time_point origin_;
  const std::vector<ServeStep>* steps_;
  const ServeStep* actStep_;
  mutable std::mutex mutex_;
  WireLog log_;
  bool logCut_ = false;
  std::vector<SeenNote> notes_;
  std::optional<Clock::time_point> lastAct_;
  std::optional<Clock::time_point> firstReply_;
  std::optional<Clock::time_point> lastRequest_;
  std::vector<SessionSeen> sessions_;
  bool actSeen_ = false;
  int holding_ = 0;
};

}  // namespace basestation
