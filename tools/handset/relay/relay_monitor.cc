#include "tools/handset/relay/relay_monitor.h"

#include <utility>

#include "protocol/message.h"
#include "tools/handset/output/json.h"
#include "tools/handset/relay/recorder.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Each text is the side, one blank, then what it did; ended() splits it at that blank, so a new
// text must keep this shape.
const char* endText(RelayEnd end) {
  switch (end) {
    case RelayEnd::kClientClose:
      return "client closed";
    case RelayEnd::kClientReset:
      return "client reset";
    case RelayEnd::kStationClose:
      return "station closed";
    case RelayEnd::kStationReset:
      return "station reset";
  }
  return "";
}

}  // namespace

RelayMonitor::RelayMonitor(const RelayOptions& options, std::string listenHost, bool json,
                           std::string station, std::FILE* out, std::FILE* err)
    : options_(options),
      listenHost_(std::move(listenHost)),
      station_(std::move(station)),
      view_(json, out, err) {}

// Takes the result of each recording step; one failure marks the whole run failed, while the
// session itself goes on.
void RelayMonitor::recorded(bool ok) {
  if (!ok) failed_ = true;
}

void RelayMonitor::listening(int port) {
  const std::string where =
      (listenHost_.empty() ? "port " : escape(listenHost_) + ":") + std::to_string(port);
  // Client 0 stands for the relay itself, as client numbers start at 1.
  view_.emit(0, "listening", "on " + where + ", station " + station_, [&](JsonObject& o) {
    o.text("host", listenHost_).integer("port", port).text("station", station_);
  });
}

void RelayMonitor::acceptFailed(const std::string& reason) {
  failed_ = true;
  // Told once a reason: the pause and the retry repeat while clients wait.
  if (!acceptFailures_.insert(reason).second) return;
  view_.tell("cannot accept a client: " + reason +
             " (the relay tries again; for more clients at once, raise the limit of open files)");
}

void RelayMonitor::connected(int client) {
  Client& state = clients_[client];
  view_.emit(client, "connect", "");
  if (options_.recordPath.empty()) return;
  // With session.txt, client 1 records to session.txt and client 3 to session.3.txt.
  state.recording.emplace(client, recordingPath(options_.recordPath, client), view_);
  recorded(state.recording->open(station_));
}

void RelayMonitor::waiting(int client, const std::string& reason) {
  view_.emit(client, "waiting", "for the station: " + reason + "; the client is held",
             [&](JsonObject& o) { o.text("reason", reason); });
}

void RelayMonitor::leftHeld(int client) {
  // As unreachable as a client closed for it: the station never came in
  // the time this client gave it.
  failed_ = true;
  Client& state = clients_[client];
  state.end = "left while held";
  if (state.recording) state.recording->leftHeld();
  view_.emit(client, "left-held", "before the station came: nothing it sent was forwarded");
  view_.tell("client " + std::to_string(client) + ": left while held for the station at " +
             station_ + "; nothing it sent was forwarded (is the station running?)");
}

void RelayMonitor::unreachable(int client, const std::string& reason) {
  failed_ = true;
  // The engine reports no end for a client it closes this way; without this text the summary would
  // say "relay ended".
  if (clients_[client].end.empty()) clients_[client].end = "station unreachable";
  view_.emit(client, "unreachable", "the station: " + reason + "; the client was closed",
             [&](JsonObject& o) { o.text("reason", reason); });
  view_.tell("client " + std::to_string(client) + ": cannot reach the station at " + station_ +
             ": " + reason + "; closed the client (is the station running?)");
}

void RelayMonitor::turnedAway(int client, const std::string& reason) {
  failed_ = true;
  if (clients_[client].end.empty()) clients_[client].end = "turned away";
  view_.emit(client, "turned-away",
             "no connection to the station could be made: " + reason + "; the client was closed",
             [&](JsonObject& o) { o.text("reason", reason); });
  // Told once a reason, as a failed accept is.
  if (!turnAways_.insert(reason).second) return;
  view_.tell("cannot connect a client to the station: " + reason +
             " (its client was closed and the relay goes on; for more clients at once, raise the "
             "limit of open files)");
}

void RelayMonitor::request(int client, std::string_view bytes, int segments) {
  Client& state = clients_[client];
  ++state.requests;
  if (!state.unread) state.unread = Clock::now();
  if (state.recording) recorded(state.recording->request(bytes));
  view_.emit(client, "request",
             cutBytes(bytes, kShownBytes, quoted) + " " + readableMessage(decodeMessage(bytes)),
             [&](JsonObject& o) { messageKeys(o, bytes); });
  for (const ClientNote& found : state.checks.request(bytes, segments)) note(client, found);
}

void RelayMonitor::reply(int client, std::string_view bytes) {
  replied(client, bytes, nullptr);
}

void RelayMonitor::replied(int client, std::string_view bytes, const ReplyRule* rule) {
  Client& state = clients_[client];
  ++state.replies;
  if (rule != nullptr) ++state.byRelay;
  state.checks.reply(bytes);
  if (state.recording) recorded(state.recording->reply(bytes));
  // The station read every request pending when it answered; a reply with
  // none pending (a half-closed client, a cut reply's rest) is timed from
  // the last one read. What the faults hold it back adds to what the client
  // waits.
  if (state.unread) state.lastRead = *std::exchange(state.unread, std::nullopt);
  const RelayFaults& faults = options_.faults;
  const int held =
      faults.delayMillis + (faults.splitReplies && bytes.size() >= 2 ? kSplitGapMillis : 0);
  const double delay = state.requests > 0 ? secondsSince(state.lastRead) + held / 1000.0 : 0;
  view_.emit(
      client, "reply",
      cutBytes(bytes, kShownBytes, quoted) + " " + readableMessage(decodeMessage(bytes)) + ", " +
          formatFixed(delay, 6) + " s after its request" +
          (held > 0 ? " (" + formatFixed(held / 1000.0, 3) + " s of it held by the relay)" : "") +
          (rule != nullptr ? ", written by the relay" : ""),
      [&](JsonObject& o) {
        messageKeys(o, bytes);
        o.number("delay", delay);
        if (rule != nullptr) o.boolean("by_relay", true);
      });
}

void RelayMonitor::answered(int client, std::string_view stationReply, const ReplyRule& rule) {
  Client& state = clients_[client];
  const std::string station = "the station's reply " + cutBytes(stationReply, kShownBytes, quoted) +
                              " " + readableMessage(decodeMessage(stationReply));
  // The rule as written: its backslashes already begin escapes.
  const std::string given = " (--replace-reply '" + escapeControls(rule.words) + "')";
  if (rule.by == ReplacedBy::kClose || rule.by == ReplacedBy::kReset) {
    const char* how = rule.by == ReplacedBy::kClose ? "closed" : "reset";
    if (state.recording) {
      state.recording->answered(std::string("the relay ") + how +
                                    " the connection instead of passing on " + station + given,
                                rule.by == ReplacedBy::kClose ? "close" : "reset");
    }
    fault(client,
          std::string(how) + " the client's connection instead of passing on " + station + given);
    return;
  }
  const std::string what =
      "answered for the station" + given + "; kept " + station + " from the client";
  view_.emit(client, "fault", what, [&](JsonObject& o) { o.text("text", what); });
  if (state.recording) {
    state.recording->answered("the relay wrote the reply on the next line" + given +
                                  "; the station sent " + replyWords(stationReply) +
                                  " (replay: handset serve FILE)",
                              "");
  }
  replied(client, rule.reply, &rule);
}

void RelayMonitor::ended(int client, RelayEnd end) {
  Client& state = clients_[client];
  if ((end == RelayEnd::kClientClose || end == RelayEnd::kClientReset) && state.recording) {
    state.recording->clientClosed();
  }
  // The first end is kept for the summary: if the client closes and the station follows, it stays
  // "client closed", though both events are shown.
  std::string& first = state.end;
  if (first.empty()) first = endText(end);
  // "station reset" becomes the event "reset" with the text "by the station".
  const std::string text = endText(end);
  const std::size_t blank = text.find(' ');
  view_.emit(client, text.substr(blank + 1), "by the " + text.substr(0, blank),
             [&](JsonObject& o) { o.text("side", text.substr(0, blank)); });
}

void RelayMonitor::fault(int client, const std::string& what) {
  if (clients_[client].end.empty()) clients_[client].end = "fault";
  view_.emit(client, "fault", what, [&](JsonObject& o) { o.text("text", what); });
}

void RelayMonitor::note(int client, const ClientNote& found) {
  const std::string id = clientNoteId(found);
  ++clients_[client].notes[id];
  view_.emit(client, "note", id + ": " + found.text,
             [&](JsonObject& o) { o.text("note", id).text("text", found.text); });
  view_.tell("client " + std::to_string(client) + ": " + id + ": " + found.text);
}

void RelayMonitor::sessionOver(int client) {
  const auto found = clients_.find(client);
  if (found == clients_.end()) return;
  Client& state = found->second;
  if (state.recording) recorded(state.recording->close());
  summaries_.push_back({client, state.requests, state.replies, state.byRelay,
                        state.end.empty() ? "relay ended" : state.end, state.notes});
  clients_.erase(found);
}

int RelayMonitor::finish() {
  const bool notes = emitSummaries(std::move(summaries_), view_);
  summaries_.clear();
  const bool whole = view_.finish();
  return notes || failed_ || !whole ? 1 : 0;
}

}  // namespace basestation
