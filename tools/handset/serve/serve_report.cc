/*
 * Turns a Turn into a readable line or a JSON object, writes it at once, and keeps the tally that
 * allHeld answers from. turnLine and turnJson touch no shared state: they tell a failed turn from
 * a held one, then build on the small helpers. The public methods of ServeReport take mutex_,
 * since clients' threads call them, and write counts on its caller holding it. Where a JUnit
 * report is wanted, turn adds a case per turn and finish writes them out, so finish has to come
 * after the last turn.
 */
#include "tools/handset/serve/serve_report.h"

#include "net/socket_errors.h"
#include "tools/handset/output/json.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

std::string secondsWord(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string where(const Turn& turn) {
  return "#" + std::to_string(turn.client) + " " +
         (turn.step != nullptr ? std::to_string(turn.step->line) : std::string("end"));
}

// The request as the line expects it: its words and wire bytes.
std::string expectedRequest(const Turn& turn) {
  if (turn.step == nullptr) return "the client's close";
  if (turn.step->anyRequest) return "any request";
  return escapeControls(turn.step->words) + " (" + escape(turn.step->request) + ")";
}

// Needs a step, unlike expectedRequest. For an `any` line the received bytes are shown, as the
// line itself does not say what came.
std::string requestShown(const Turn& turn) {
  if (turn.step->anyRequest) return "any " + escape(turn.received);
  return escapeControls(turn.step->words);
}

// How the turn ended: one held as a silent one sends nothing, also after a
// half-close.
TurnEnd action(const Turn& turn) {
  // noReply outranks the step's own end, so a line with a reply reads as silent when nothing was
  // sent for it. Without noReply the step must exist.
  return turn.noReply ? TurnEnd::kSilent : turn.step->end;
}

// What the turn sent, as its line shows it.
std::string replyShown(const Turn& turn) {
  switch (action(turn)) {
    case TurnEnd::kSilent:
      return "no reply";
    case TurnEnd::kClose:
      return "closed";
    case TurnEnd::kReset:
      return "reset";
    case TurnEnd::kHalfClose:
      return "half-closed";
    case TurnEnd::kReply:
      break;
  }
  if (turn.step->rawReply) return "raw " + escape(turn.sent);
  return readableMessage(decodeMessage(turn.sent));
}

std::string outcomeShown(const Turn& turn) {
  const bool replied = action(turn) == TurnEnd::kReply;
  std::string text = replyShown(turn);
  // A turn that held as silent shows no delay, even if its line had a wait.
  if (turn.step->delaySeconds > 0 && !turn.noReply) {
    text += " (after " + secondsWord(turn.step->delaySeconds) + " s)";
  }
  if (turn.piecesSent > 1 && replied) {
    text += " (in " + std::to_string(turn.piecesSent) + " pieces)";
  }
  if (turn.left) {
    // Left before the reply was whole, and the reply stopped there: the
    // departure is the outcome.
    const During during = turn.left->during;
    const std::string left = turn.left->text + " (expected)";
    // With replyWentOut set, a departure during a wait or pieces did not stop the reply, so both
    // are told, joined by `; then `. One during kSilent or kReply is never a cut.
    const bool cut =
        (during == During::kWait || during == During::kPieces) && !turn.left->replyWentOut;
    return cut ? left : text + "; then " + left;
  }
  return text;
}

// A departure's keys: how the client left, how long after its request, and
// during what.
void departureJson(JsonObject& object, const Turn& turn) {
  if (!turn.left) return;
  const char* how = turn.left->how == ReceiveStatus::kClosed   ? "closed"
                    : turn.left->socketError == kWsaEConnReset ? "reset"
                                                               : "failed";
  object.text("left", how)
      .number("left_after", turn.left->seconds)
      .text("during", duringWord(turn.left->during));
}

}  // namespace

std::string turnLine(const Turn& turn) {
  // Ctrl-C is tested first, so an interrupted turn is not shown as FAILED, whatever else its
  // fields hold.
  if (turn.failed == TurnFailure::kInterrupted) return where(turn) + ": interrupted";
  if (!turn.failure.empty() && turn.left) {
    return where(turn) + ": FAILED: " + requestShown(turn) + " => " + turn.failure;
  }
  if (!turn.failure.empty()) {
    // The request's bytes are told once where they are the line's: a failure
    // that is not the request's (a split, a client that stays) is no mismatch.
    if (turn.requestCame && turn.step != nullptr && !turn.step->anyRequest &&
        turn.received == turn.step->request) {
      return where(turn) + ": FAILED: " + turn.failure + ": received " + expectedRequest(turn) +
             " as expected";
    }
    // Past the script's end this reads `#1 end: FAILED: `, the failure, then `: expected the
    // client's close`, and the received bytes if a request came.
    std::string line =
        where(turn) + ": FAILED: " + turn.failure + ": expected " + expectedRequest(turn);
    if (turn.requestCame) line += ", received " + escape(turn.received);
    return line;
  }
  return where(turn) + ": " + requestShown(turn) + " => " + outcomeShown(turn);
}

std::string turnJson(const Turn& turn) {
  JsonObject object;
  object.text("event", "turn").integer("client", turn.client);
  // An onConnect step has a line but awaited no request; its words are only a name for reports, so
  // the request is null.
  if (turn.step != nullptr && !turn.step->onConnect) {
    object.integer("line", turn.step->line).text("request", turn.step->words);
  } else if (turn.step != nullptr) {
    object.integer("line", turn.step->line).null("request");
  } else {
    object.null("line").null("request");
  }
  if (turn.requestCame) {
    object.text("received", turn.received);
  } else {
    object.null("received");
  }
  // A failed turn's object ends in this branch: it carries no action, reply, delay, pieces or
  // seconds keys, so a reader has to look at held first.
  if (!turn.failure.empty()) {
    object.boolean("held", false).text("failure", turn.failure);
    if (turn.step != nullptr && !turn.step->anyRequest) {
      object.text("expected", turn.step->request);
    } else {
      object.null("expected");
    }
    departureJson(object, turn);
    return object.str();
  }
  const bool replied = action(turn) == TurnEnd::kReply;
  object.boolean("held", true).text("action", endWord(action(turn)));
  // A client that left before the first piece went out got no reply, so the key is null though the
  // line asked for one.
  if (replied && !(turn.left && turn.piecesSent == 0)) {
    object.text("reply", turn.sent);
  } else {
    object.null("reply");
  }
  // The pieces that went out: fewer than asked for a shorter reply.
  object.number("delay", turn.noReply ? 0 : turn.step->delaySeconds)
      .integer("pieces", replied ? turn.piecesSent : turn.step->pieces)
      .number("seconds", turn.seconds);
  departureJson(object, turn);
  return object.str();
}

ServeReport::ServeReport(std::FILE* out, bool json, const std::string& suite,
                         const std::string& junitPath)
    : out_(out), json_(json) {
  if (!junitPath.empty()) junit_.emplace(suite, junitPath);
}

// Takes no lock of its own: mutex_ is not recursive and the callers hold it already, which also
// keeps one event's line from mixing with another's.
void ServeReport::write(const std::string& line) {
  writeOutput(out_, line + "\n");
  flushOutput(out_);  // a reader of a pipe sees each event as it comes
}

void ServeReport::connected(int client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++clients_;
  if (json_) {
    write(JsonObject().text("event", "connected").integer("client", client).str());
  } else {
    write("#" + std::to_string(client) + " connected");
  }
}

void ServeReport::turn(const Turn& turn) {
  const std::lock_guard<std::mutex> lock(mutex_);
  write(json_ ? turnJson(turn) : turnLine(turn));
  if (!junit_) return;
  const std::string name =
      where(turn) + ": " + (turn.step != nullptr ? escapeControls(turn.step->words) : "(close)");
  // Only a differing request gives a JUnit failure, since it has an expected and a received side
  // to compare; the other ways a turn breaks are errors with the reason alone.
  if (turn.failure.empty()) {
    junit_->passed(name, turn.seconds);
  } else if (turn.failed == TurnFailure::kRequestDiffers) {
    junit_->failed(name, turn.seconds, expectedRequest(turn), escape(turn.received));
  } else {
    junit_->error(name, turn.seconds, turn.failure);
  }
}

void ServeReport::ended(int client, bool held, int lines) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!held) ++failedClients_;
  if (json_) {
    write(JsonObject()
              .text("event", "ended")
              .integer("client", client)
              .boolean("held", held)
              .integer("lines", lines)
              .str());
  } else {
    write("#" + std::to_string(client) + " ended: " +
          (held ? "every line held (" + std::to_string(lines) + " request line" +
                      (lines == 1 ? ")" : "s)")
                : std::string("FAILED")));
  }
}

// Counts the client as both come and failed, so allHeld is false from then on. A caller must not
// also report it through connected, or clients_ would count it twice.
void ServeReport::turnedAway(int client, int serving) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++clients_;
  ++failedClients_;
  const std::string why = std::to_string(serving) + " clients are being served already";
  if (json_) {
    write(JsonObject()
              .text("event", "turned-away")
              .integer("client", client)
              .text("reason", why)
              .str());
  } else {
    write("#" + std::to_string(client) + " turned away: " + why);
  }
}

// No client at all is not a success. A client counts from connected but fails only at ended, so
// the answer is final once every client has ended.
bool ServeReport::allHeld() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return clients_ > 0 && failedClients_ == 0;
}

int ServeReport::clients() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return clients_;
}

bool ServeReport::finish(double seconds, std::FILE* err) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!junit_) return true;
  std::string problem;
  if (junit_->write(seconds, problem)) return true;
  printMessage(err, problem);
  return false;
}

}  // namespace basestation
