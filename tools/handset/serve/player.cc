#include "tools/handset/serve/player.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "net/socket_errors.h"
#include "protocol/message.h"
#include "station/connection.h"
#include "station/text_buffer.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/station_reading.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// A whole message, told to the client checks once a turn has ended: the
// client may speak again, whatever bytes (or none) the reply was.
// Bytes the client sends during a turn are kept for the next line up to
// this much; a flood fails that line anyway.
constexpr std::size_t kMaxEarlyBytes = 256;
// How long a line that ends the connection at once waits for the rest of a
// request cut short: far beyond the gap between two sends back to back,
// even on a loaded machine.
constexpr std::chrono::milliseconds kRestGrace{1000};

std::string secondsText(double seconds, const char* format = "%g") {
  char text[32];
  std::snprintf(text, sizeof text, format, seconds);
  return text;
}

std::string secondsText(Clock::duration timeout) {
  return secondsText(std::chrono::duration<double>(timeout).count());
}

Clock::duration secondsDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// How the connection failed, as the client's departure or a receive's.
std::string failedText(int socketError) {
  if (socketError == kWsaEConnReset) return "the client reset the connection";
  return std::string("the connection failed: ") + socketErrorText(socketError);
}

// Why no request came.
std::string missing(const Received& got, Clock::duration timeout) {
  switch (got.status) {
    case ReceiveStatus::kClosed:
      return "the client closed the connection";
    case ReceiveStatus::kTimedOut:
      return "the client sent nothing within " + secondsText(timeout) + " s";
    case ReceiveStatus::kStopped:
      return "interrupted";
    case ReceiveStatus::kFailed:
    case ReceiveStatus::kBytes:
      break;
  }
  return std::string("the connection failed: ") + socketErrorText(got.socketError);
}

// The client's departure `got` (kClosed or kFailed), `seconds` after the
// request, during `during` of `step`, told with what became of the reply:
// not delivered, or (`replyWentOut`, a close read only at the next receive)
// sent after it all the same.
Departure departure(const Received& got, double seconds, During during, const ServeStep& step,
                    int piecesSent, int pieces, bool replyWentOut = false) {
  Departure left;
  left.how = got.status;
  left.socketError = got.socketError;
  left.seconds = seconds;
  left.during = during;
  left.replyWentOut = replyWentOut;
  left.text =
      (got.status == ReceiveStatus::kClosed ? std::string("the client closed the connection")
                                            : failedText(got.socketError)) +
      " " + secondsText(left.seconds, "%.2f") + " s after the request";
  switch (during) {
    case During::kWait:
      left.text +=
          ", during wait " + secondsText(step.delaySeconds) +
          (replyWentOut ? "; the reply went out after it" : ": the reply was not delivered");
      break;
    case During::kPieces:
      left.text +=
          ", between the pieces of the reply: " + std::to_string(piecesSent) + " of " +
          std::to_string(pieces) +
          (replyWentOut ? " pieces sent before it, the rest after it" : " pieces delivered");
      break;
    case During::kSilent:
      left.text += ", during silent: no reply was sent";
      break;
    case During::kReply:
      left.text += ", after the reply";
      break;
  }
  return left;
}

}  // namespace

const char* duringWord(During during) {
  switch (during) {
    case During::kWait:
      return "wait";
    case During::kPieces:
      return "pieces";
    case During::kSilent:
      return "silent";
    case During::kReply:
      break;
  }
  return "reply";
}

namespace {

// The note that fails a request for its timing or framing, as the station
// reads it: split over receives, sent before the previous reply, or several
// in one receive.
const ClientNote* timingNote(const std::vector<ClientNote>& notes) {
  for (const ClientNote& note : notes) {
    switch (note.kind) {
      case ClientNoteKind::kSplit:
      case ClientNoteKind::kPipelined:
      case ClientNoteKind::kSeveralMessages:
        return &note;
      case ClientNoteKind::kWire:
        break;
    }
  }
  return nullptr;
}

// The request of `step`: `early` (what came during the previous turn) or
// one receive, then more while the bytes are as the line expects but
// shorter, so a request split in transit is read whole (and judged split).
// Each receive is given to `checks`, their notes to `notes`.
Received readRequest(const ServeStep& step, ClientLink& link, Clock::time_point deadline,
                     std::string early, ClientChecks& checks, std::vector<ClientNote>& notes) {
  const auto judge = [&](const Received& got) {
    for (ClientNote& note : checks.request(got.bytes, got.segments)) {
      notes.push_back(std::move(note));
    }
  };
  Received got;
  if (!early.empty()) {
    got.status = ReceiveStatus::kBytes;
    got.bytes = std::move(early);
  } else {
    got = link.receive(deadline);
    if (got.status == ReceiveStatus::kBytes) judge(got);
  }
  while (got.status == ReceiveStatus::kBytes && !step.anyRequest &&
         got.bytes.size() < step.request.size() &&
         step.request.compare(0, got.bytes.size(), got.bytes) == 0) {
    Received more = link.receive(deadline);
    if (more.status != ReceiveStatus::kBytes) {
      // What came is shown in the failure; why the rest did not, too.
      more.bytes = std::move(got.bytes);
      return more;
    }
    judge(more);
    got.bytes += more.bytes;
  }
  // A line that ends the connection at once gives a request cut short a
  // moment for its rest: pieces sent back to back are judged as sent, not
  // cut off by the station's own end.
  const bool endsAtOnce =
      step.delaySeconds <= 0 && (step.end == TurnEnd::kClose || step.end == TurnEnd::kReset ||
                                 step.end == TurnEnd::kHalfClose);
  if (got.status == ReceiveStatus::kBytes && endsAtOnce && cutShort(got.bytes)) {
    const Received more = link.receive(std::min(deadline, Clock::now() + kRestGrace));
    if (more.status == ReceiveStatus::kBytes) {
      judge(more);
      got.bytes += more.bytes;
    }
  }
  return got;
}

enum class Watched { kPassed, kLeft, kStopped };

}  // namespace

std::vector<std::string_view> splitIntoPieces(std::string_view bytes, int pieces) {
  std::vector<std::string_view> parts;
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(pieces, 1)), bytes.size());
  if (count == 0) return parts;
  const std::size_t base = bytes.size() / count;
  std::size_t extra = bytes.size() % count;
  while (!bytes.empty()) {
    const std::size_t size = base + (extra > 0 ? 1 : 0);
    if (extra > 0) --extra;
    parts.push_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return parts;
}

namespace {

// One client's session as it is played.
class Session {
 public:
  Session(int client, ClientLink& link, ServeEvents& events, Clock::duration timeout)
      : client_(client), link_(link), events_(events), timeout_(timeout) {}

  bool play(const std::vector<ServeStep>& steps) {
    events_.connected(client_);
    if (!steps.empty() && steps.front().onConnect) return turnAway(steps.front());
    for (const ServeStep& step : steps) {
      std::optional<bool> ended = playStep(step);
      if (ended) return *ended;
    }
    return afterScript();
  }

 private:
  // Ends the session with `turn` failed for `why`.
  bool fail(Turn& turn, std::string why, TurnFailure kind = TurnFailure::kOther) {
    turn.failure = std::move(why);
    turn.failed = kind;
    events_.turn(turn);
    link_.close();
    events_.ended(client_, false, played_);
    return false;
  }

  bool turnAway(const ServeStep& step) {
    Turn turn;
    turn.client = client_;
    turn.step = &step;
    if (step.end == TurnEnd::kReset) {
      link_.reset();
    } else {
      link_.close();
    }
    events_.turn(turn);
    events_.ended(client_, true, 0);
    return true;
  }

  // Waits `duration` of `turn`'s `during`, watching the client: what it
  // sends is kept for the next line (and judged as the station reads it),
  // and a reset ends the wait. A close does not: the station reads it only
  // at its next receive, so the rest is waited out and the turn goes on.
  Watched watch(Clock::duration duration, Turn& turn, During during, Clock::time_point start,
                int pieces) {
    const Clock::time_point end = Clock::now() + duration;
    if (closed_) return waitOut(duration, turn);
    for (Clock::duration left = duration;; left = end - Clock::now()) {
      const Received got = link_.watch(left);
      switch (got.status) {
        case ReceiveStatus::kTimedOut:
          return Watched::kPassed;
        case ReceiveStatus::kStopped:
          return Watched::kStopped;
        case ReceiveStatus::kBytes:
          for (ClientNote& note : checks_.request(got.bytes, got.segments)) {
            earlyNotes_.push_back(std::move(note));
          }
          early_ += got.bytes.substr(0, kMaxEarlyBytes - std::min(kMaxEarlyBytes, early_.size()));
          if (Clock::now() >= end) return Watched::kPassed;
          break;  // the rest of the wait
        case ReceiveStatus::kClosed:
          closed_ = SeenClose{secondsSince(start), during, turn.step, turn.piecesSent, pieces};
          return waitOut(end - Clock::now(), turn);
        case ReceiveStatus::kFailed:
          turn.left =
              departure(got, secondsSince(start), during, *turn.step, turn.piecesSent, pieces);
          return Watched::kLeft;
      }
    }
  }

  // The rest of `turn`'s wait once the client has closed; stopped there
  // (the run's end), the close is the turn's outcome after all.
  Watched waitOut(Clock::duration duration, Turn& turn) {
    if (duration <= Clock::duration::zero()) return Watched::kPassed;
    if (link_.waitOut(duration).status != ReceiveStatus::kStopped) return Watched::kPassed;
    turn.left = closedDeparture(false);
    return Watched::kLeft;
  }

  Departure closedDeparture(bool replyWentOut) const {
    return departure(Received{ReceiveStatus::kClosed, "", 0}, closed_->seconds, closed_->during,
                     *closed_->step, closed_->piecesSent, closed_->pieces, replyWentOut);
  }

  // The next receive: the close already seen, once the client has sent it.
  Received receive(Clock::time_point deadline) {
    if (closed_ && early_.empty()) return Received{ReceiveStatus::kClosed, "", 0};
    return early_.empty() ? link_.receive(deadline) : Received{ReceiveStatus::kBytes, early_, 0};
  }

  // The client's departure read at this receive: the close seen during the
  // last turn's wait or pieces, told from then, or `got` itself now.
  Departure departureRead(const Received& got, Clock::time_point start, During during,
                          const ServeStep& step, int piecesSent) {
    if (closed_ && got.status == ReceiveStatus::kClosed) return closedDeparture(true);
    return departure(got, secondsSince(start), during, step, piecesSent, piecesSent);
  }

  // The client's system refused the reply: its close during the turn was a
  // departure, and the reply was not delivered.
  bool refused(Turn& turn, Clock::time_point start) {
    turn.left = closedDeparture(false);
    return departed(turn, start);
  }

  // The client left during `turn`: held when the line expects it (within
  // its bound), failed otherwise.
  bool departed(Turn& turn, Clock::time_point start) {
    const ServeStep& step = *turn.step;
    turn.seconds = secondsSince(start);
    if (!step.expectClose) {
      return fail(turn, turn.left->text +
                            " (expect-close before the line says the client may leave there)");
    }
    if (step.closeWithinSeconds > 0 && turn.left->seconds > step.closeWithinSeconds) {
      return fail(turn, turn.left->text + ", later than expect-close within " +
                            secondsText(step.closeWithinSeconds));
    }
    events_.turn(turn);
    link_.close();
    events_.ended(client_, true, played_);
    return true;
  }

  // After `turn`'s reply (or silence) on an expect-close line: the client's
  // departure is the outcome it waits for.
  bool awaitClose(Turn& turn, Clock::time_point start) {
    const ServeStep& step = *turn.step;
    const Clock::time_point deadline = step.closeWithinSeconds > 0
                                           ? start + secondsDuration(step.closeWithinSeconds)
                                           : Clock::now() + timeout_;
    const Received got = receive(deadline);
    switch (got.status) {
      case ReceiveStatus::kClosed:
      case ReceiveStatus::kFailed:
        turn.left = departureRead(got, start, turn.noReply ? During::kSilent : During::kReply, step,
                                  turn.piecesSent);
        return departed(turn, start);
      case ReceiveStatus::kBytes:
        turn.seconds = secondsSince(start);
        return fail(turn,
                    "the client sent more where it was expected to leave: " + escape(got.bytes));
      case ReceiveStatus::kStopped:
        return fail(turn, "interrupted", TurnFailure::kInterrupted);
      case ReceiveStatus::kTimedOut:
        break;
    }
    turn.seconds = secondsSince(start);
    return fail(turn, "the client did not leave within " +
                          (step.closeWithinSeconds > 0 ? secondsText(step.closeWithinSeconds)
                                                       : secondsText(timeout_)) +
                          " s of the request (expect-close)");
  }

  bool leftDuringSilence(const Received& got) const {
    return silent_ != nullptr &&
           (got.status == ReceiveStatus::kClosed || got.status == ReceiveStatus::kFailed);
  }

  // The client left after a silent line and before its next request: the
  // silent line's turn goes on to this outcome.
  bool silenceLeft(const Received& got) {
    Turn turn;
    turn.client = client_;
    turn.step = silent_;
    turn.received = silentRequest_;
    turn.requestCame = true;
    turn.noReply = true;
    turn.left = departure(got, secondsSince(silentStart_), During::kSilent, *silent_, 0, 0);
    return departed(turn, silentStart_);
  }

  // The turn ended: the client may speak again.
  void turnEnded() { checks_.reply(kEmptyWire); }

  // Plays `step`; a value once the session has ended (true: held).
  std::optional<bool> playStep(const ServeStep& step) {
    Turn turn;
    turn.client = client_;
    turn.step = &step;
    Received got;
    Clock::time_point start;
    if (const std::optional<bool> ended = takeRequest(step, turn, got, start)) return ended;
    ++played_;
    if (halfClosed_ || step.end == TurnEnd::kSilent) return keepSilent(step, turn, got, start);
    if (step.delaySeconds > 0) {
      const Watched waited =
          watch(secondsDuration(step.delaySeconds), turn, During::kWait, start, 0);
      if (waited == Watched::kStopped) return fail(turn, "interrupted", TurnFailure::kInterrupted);
      if (waited == Watched::kLeft) return departed(turn, start);
    }
    if (step.end == TurnEnd::kClose || step.end == TurnEnd::kReset ||
        step.end == TurnEnd::kHalfClose) {
      return endConnection(step, turn, start);
    }
    return sendReply(step, turn, got, start);
  }

  // Reads `step`'s request into `got`, the turn starting at `start` once it
  // came; a value when the session ended there instead (the client gone,
  // the request not the line's).
  std::optional<bool> takeRequest(const ServeStep& step, Turn& turn, Received& got,
                                  Clock::time_point& start) {
    // Each turn is judged afresh: its reply (or silence) ended the one
    // before, whatever its bytes. What came during that turn is this one's
    // start, and stays judged with it.
    if (early_.empty()) checks_ = ClientChecks();
    std::vector<ClientNote> notes = std::move(earlyNotes_);
    earlyNotes_.clear();
    const Clock::time_point waitStart = Clock::now();
    got = closed_ && early_.empty() ? receive(waitStart)
                                    : readRequest(step, link_, waitStart + timeout_,
                                                  std::exchange(early_, {}), checks_, notes);
    start = Clock::now();
    turn.received = got.bytes;
    turn.requestCame = !got.bytes.empty();
    if (got.status != ReceiveStatus::kBytes) {
      // Gone during the silence before this line: that line's outcome.
      if (!turn.requestCame && leftDuringSilence(got)) return silenceLeft(got);
      if (turn.requestCame) {
        return fail(turn, "the request came cut short: " + missing(got, timeout_));
      }
      return fail(turn, missing(got, timeout_),
                  got.status == ReceiveStatus::kStopped  ? TurnFailure::kInterrupted
                  : got.status == ReceiveStatus::kClosed ? TurnFailure::kClientClosed
                                                         : TurnFailure::kOther);
    }
    silent_ = nullptr;
    if (const ClientNote* note = timingNote(notes)) return fail(turn, note->text);
    if (!step.anyRequest && got.bytes != step.request) {
      return fail(turn, "the request differs", TurnFailure::kRequestDiffers);
    }
    return std::nullopt;
  }

  // No reply to `got` (a silent line, or after a half-close): the client may
  // leave now, or its next request is this line's outcome.
  std::optional<bool> keepSilent(const ServeStep& step, Turn& turn, const Received& got,
                                 Clock::time_point start) {
    turn.noReply = true;
    turnEnded();
    if (step.expectClose) return awaitClose(turn, start);
    turn.seconds = secondsSince(start);
    events_.turn(turn);
    if (!halfClosed_) {
      silent_ = &step;
      silentStart_ = start;
      silentRequest_ = got.bytes;
    }
    return std::nullopt;
  }

  // A close or a reset ends the session; a half-close ends the replies.
  std::optional<bool> endConnection(const ServeStep& step, Turn& turn, Clock::time_point start) {
    if (step.end == TurnEnd::kHalfClose) {
      link_.halfClose();
      halfClosed_ = true;
      turnEnded();
      if (step.expectClose) return awaitClose(turn, start);
      turn.seconds = secondsSince(start);
      events_.turn(turn);
      return std::nullopt;
    }
    if (step.end == TurnEnd::kClose) {
      link_.close();
    } else {
      link_.reset();
    }
    turn.seconds = secondsSince(start);
    events_.turn(turn);
    events_.ended(client_, true, played_);
    return true;
  }

  // Sends the reply to `got` in the line's pieces, watching the client
  // between them.
  std::optional<bool> sendReply(const ServeStep& step, Turn& turn, const Received& got,
                                Clock::time_point start) {
    turn.sent = step.reply ? *step.reply : wireText(replyTo(decodeMessage(got.bytes), lastCalled_));
    const std::vector<std::string_view> pieces = splitIntoPieces(turn.sent, step.pieces);
    for (const std::string_view piece : pieces) {
      if (turn.piecesSent > 0) {
        const Watched waited =
            watch(kPiecePause, turn, During::kPieces, start, static_cast<int>(pieces.size()));
        if (waited == Watched::kStopped) {
          return fail(turn, "interrupted", TurnFailure::kInterrupted);
        }
        if (waited == Watched::kLeft) return departed(turn, start);
      }
      int error = 0;
      if (!link_.send(piece, error)) {
        if (closed_) return refused(turn, start);
        return fail(turn, std::string("cannot send the reply: ") + socketErrorText(error));
      }
      ++turn.piecesSent;
    }
    // A close and a half-close look alike until the reply: a client that
    // closed resets it, one that still reads takes it.
    if (closed_ && link_.replyRefused()) return refused(turn, start);
    turnEnded();
    if (step.expectClose) return awaitClose(turn, start);
    turn.seconds = secondsSince(start);
    events_.turn(turn);
    return std::nullopt;
  }

  // The script has ended: the client's close is all that may come now.
  bool afterScript() {
    Turn end;
    end.client = client_;
    const Received got = receive(Clock::now() + timeout_);
    if (got.status == ReceiveStatus::kBytes) {
      end.received = got.bytes;
      end.requestCame = true;
      return fail(end, "a request after the script's last line", TurnFailure::kRequestDiffers);
    }
    if (leftDuringSilence(got)) return silenceLeft(got);
    link_.close();
    events_.ended(client_, true, played_);
    return true;
  }

  int client_;
  ClientLink& link_;
  ServeEvents& events_;
  Clock::duration timeout_;
  TextBuffer lastCalled_{kArgumentChars};  // as the station keeps it per client
  ClientChecks checks_;
  bool halfClosed_ = false;
  int played_ = 0;
  std::string early_;                   // sent during the last turn, for the next line
  std::vector<ClientNote> earlyNotes_;  // what the checks said of it
  const ServeStep* silent_ = nullptr;   // a silent line still waiting for the client
  // The client's close, seen during a wait or pieces, before the station's
  // next receive reads it.
  struct SeenClose {
    double seconds;  // from the request
    During during;
    const ServeStep* step;
    int piecesSent, pieces;
  };
  std::optional<SeenClose> closed_;
  Clock::time_point silentStart_;
  std::string silentRequest_;
};

}  // namespace

bool playClient(int client, const std::vector<ServeStep>& steps, ClientLink& link,
                ServeEvents& events, Clock::duration timeout) {
  Session session(client, link, events, timeout);
  return session.play(steps);
}

}  // namespace basestation
