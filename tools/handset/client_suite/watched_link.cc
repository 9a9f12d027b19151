#include "tools/handset/client_suite/watched_link.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "net/socket_errors.h"
#include "protocol/station_constants.h"
#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// A request longer than the station reads: the suite's own note.
constexpr BrokenRule kTooLongRequest{kRule100Bytes, 0};

BrokenRule ruleOfNote(ClientNoteKind kind) {
  switch (kind) {
    case ClientNoteKind::kSplit:
      return {kRuleOneSend, 1};
    case ClientNoteKind::kPipelined:
    case ClientNoteKind::kSeveralMessages:
      return {kRuleOneAtATime, 2};
    case ClientNoteKind::kWire:
      break;
  }
  return {kRuleWellFormed, 3};
}

}  // namespace

Received WatchedLink::receive(Clock::time_point deadline) {
  if (lastPlayed_ && quiet_.count() > 0) {
    deadline = std::min(deadline, Clock::now() + quiet_);
  }
  Received got;
  for (;;) {
    // In slices, so a handset gone (with a process that still holds the
    // socket) does not keep the case.
    const auto slice = std::min(deadline, Clock::now() + kPollSlice);
    got = inner_.receive(slice);
    if (got.status != ReceiveStatus::kTimedOut || Clock::now() >= deadline || record_.over) {
      break;
    }
  }
  judge(got);
  return got;
}

bool WatchedLink::send(std::string_view bytes, int& socketError) {
  const bool sent = inner_.send(bytes, socketError);
  if (sent) {
    record_.log(connection_, WireAct::kReply, std::string(bytes));
  } else {
    record_.log(connection_, WireAct::kFailed, std::string(bytes), "send failed: ");
  }
  checks_.reply(bytes);
  record_.replied(connection_);
  return sent;
}

Received WatchedLink::watch(Clock::duration duration) {
  return holdFor(duration, [this](Clock::time_point until) {
    const Received got = inner_.receive(until);
    if (got.status != ReceiveStatus::kTimedOut) judge(got);
    return got;
  });
}

Received WatchedLink::waitOut(Clock::duration duration) {
  return holdFor(duration, [](Clock::time_point until) {
    std::this_thread::sleep_until(until);
    return Received{ReceiveStatus::kTimedOut, "", 0};
  });
}

Received WatchedLink::holdFor(Clock::duration duration,
                              const std::function<Received(Clock::time_point)>& slice) {
  const Clock::time_point end = Clock::now() + duration;
  record_.holding(true);
  Received got{ReceiveStatus::kTimedOut, "", 0};
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    if (record_.over || interruptRequested()) {
      got.status = ReceiveStatus::kStopped;
      break;
    }
    got = slice(std::min<Clock::time_point>(end, now + 50ms));
    if (got.status != ReceiveStatus::kTimedOut) break;
  }
  record_.holding(false);
  return got;
}

void WatchedLink::close() {
  held_.clear();
  record_.log(connection_, WireAct::kClose);
  inner_.close();
}

void WatchedLink::reset() {
  held_.clear();
  record_.log(connection_, WireAct::kReset);
  inner_.reset();
}

void WatchedLink::halfClose() {
  held_.clear();
  record_.log(connection_, WireAct::kHalfClose);
  inner_.halfClose();
}

void WatchedLink::releaseHeld() {
  for (SeenNote& seen : held_) record_.note(std::move(seen));
  held_.clear();
}

void WatchedLink::judge(const Received& got) {
  if (got.status == ReceiveStatus::kClosed) {
    releaseHeld();  // the handset left with its request cut short
    record_.log(connection_, WireAct::kClosedByClient);
    return;
  }
  if (got.status == ReceiveStatus::kFailed) {
    releaseHeld();
    record_.log(connection_, WireAct::kFailed, "",
                std::string("connection failed: ") + socketErrorText(got.socketError));
    return;
  }
  if (got.status != ReceiveStatus::kBytes) return;
  record_.log(connection_, WireAct::kRequest, got.bytes);
  ++receives_;
  if (got.bytes.size() > kRequestBufferSize) {
    record_.note({connection_, receives_, kTooLongRequest,
                  std::to_string(got.bytes.size()) +
                      " bytes in one request: the station reads at most " +
                      std::to_string(kRequestBufferSize) + " a receive"});
  }
  std::vector<ClientNote> notes = checks_.request(got.bytes, got.segments);
  const bool split = std::any_of(notes.begin(), notes.end(), [](const ClientNote& n) {
    return n.kind == ClientNoteKind::kSplit;
  });
  // The cut first piece of a split request is malformed only as the split
  // made it.
  if (!split) releaseHeld();
  held_.clear();
  for (ClientNote& note : notes) {
    SeenNote seen{connection_, receives_, ruleOfNote(note.kind), std::move(note.text)};
    // A split is told at once, whatever follows (the station's close may
    // come before the rest); the other notes of a cut request wait.
    if (note.kind != ClientNoteKind::kSplit && cutShort(got.bytes)) {
      held_.push_back(std::move(seen));
    } else {
      record_.note(std::move(seen));
    }
  }
}

void ConnectionEvents::turn(const Turn& turn) {
  record_.act();
  record_.played(turn);
  if (turn.step == last_) link_.lastLinePlayed();
  // A handset that leaves is told already, as the connection's close.
  if (!turn.failure.empty() && turn.failed != TurnFailure::kClientClosed) {
    record_.log(turn.client, WireAct::kNote, "", "serve: " + turn.failure);
  }
}

}  // namespace basestation
