#include "tools/handset/relay/relay_monitor.h"

#include <algorithm>
#include <utility>

#include "protocol/message.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

double secondsOf(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The bytes as a live line shows them: escaped, quoted, cut after
// kShownBytes with the whole count said.
std::string shownBytes(std::string_view bytes) {
  if (bytes.size() <= kShownBytes) return quoted(bytes);
  return quoted(bytes.substr(0, kShownBytes)) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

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

// The fields of the first message in `bytes`, as the station (or the
// client) reads them, for a JSON object.
void messageKeys(JsonObject& object, std::string_view bytes) {
  const Message message = decodeMessage(bytes);
  object.text("wire", bytes.substr(0, kShownBytes))
      .integer("bytes", static_cast<long long>(bytes.size()))
      .text("name", fieldText(message.command))
      .text("argument", fieldText(message.argument))
      .integer("param1", message.param1)
      .integer("param2", message.param2);
}

}  // namespace

RelayMonitor::RelayMonitor(const RelayOptions& options, std::string listenHost, bool json,
                           std::string station, std::FILE* out, std::FILE* err)
    : options_(options),
      listenHost_(std::move(listenHost)),
      json_(json),
      station_(std::move(station)),
      out_(out),
      err_(err) {}

RelayMonitor::~RelayMonitor() {
  out_.finish();
  err_.finish();
}

void RelayMonitor::tell(const std::string& line) {
  err_.write("handset relay: " + line + "\n");
}

void RelayMonitor::emit(int client, const std::string& event, const std::string& text,
                        const std::function<void(JsonObject&)>& keys) {
  const double t = secondsOf(Clock::now() - start_);
  if (json_) {
    JsonObject object;
    object.number("t", t);
    if (client > 0) object.integer("client", client);
    object.text("event", event);
    if (keys) keys(object);
    out_.write(object.str() + "\n");
  } else {
    std::string line = formatFixed(t, 6) + " ";
    if (client > 0) line += "client " + std::to_string(client) + ": ";
    line += event;
    if (!text.empty()) line += " " + text;
    out_.write(line + "\n");
  }
}

void RelayMonitor::listening(int port) {
  const std::string where =
      (listenHost_.empty() ? "port " : escape(listenHost_) + ":") + std::to_string(port);
  emit(0, "listening", "on " + where + ", station " + station_, [&](JsonObject& o) {
    o.text("host", listenHost_).integer("port", port).text("station", station_);
  });
}

void RelayMonitor::acceptFailed(const std::string& reason) {
  failed_ = true;
  // Told once a reason: the pause and the retry repeat while clients wait.
  if (!acceptFailures_.insert(reason).second) return;
  tell("cannot accept a client: " + reason +
       " (the relay tries again; for more clients at once, raise the limit of open files)");
}

void RelayMonitor::connected(int client) {
  Client& state = clients_[client];
  emit(client, "connect", "");
  if (!options_.recordPath.empty()) openRecording(client, state);
}

void RelayMonitor::waiting(int client, const std::string& reason) {
  emit(client, "waiting", "for the station: " + reason + "; the client is held",
       [&](JsonObject& o) { o.text("reason", reason); });
}

void RelayMonitor::unreachable(int client, const std::string& reason) {
  failed_ = true;
  if (clients_[client].end.empty()) clients_[client].end = "station unreachable";
  emit(client, "unreachable", "the station: " + reason + "; the client was closed",
       [&](JsonObject& o) { o.text("reason", reason); });
  tell("client " + std::to_string(client) + ": cannot reach the station at " + station_ + ": " +
       reason + "; closed the client (is the station running?)");
}

void RelayMonitor::turnedAway(int client, const std::string& reason) {
  failed_ = true;
  if (clients_[client].end.empty()) clients_[client].end = "turned away";
  emit(client, "turned-away",
       "no connection to the station could be made: " + reason + "; the client was closed",
       [&](JsonObject& o) { o.text("reason", reason); });
  // Told once a reason, as a failed accept is.
  if (!turnAways_.insert(reason).second) return;
  tell("cannot connect a client to the station: " + reason +
       " (its client was closed and the relay goes on; for more clients at once, raise the "
       "limit of open files)");
}

void RelayMonitor::request(int client, std::string_view bytes) {
  Client& state = clients_[client];
  ++state.requests;
  if (!state.unread) state.unread = Clock::now();
  if (state.recording) {
    state.recording->request(bytes);
    writeRecording(client, state);
  }
  emit(client, "request", shownBytes(bytes) + " " + readableMessage(decodeMessage(bytes)),
       [&](JsonObject& o) { messageKeys(o, bytes); });
  for (const ClientNote& found : state.checks.request(bytes)) note(client, found);
}

void RelayMonitor::reply(int client, std::string_view bytes) {
  Client& state = clients_[client];
  ++state.replies;
  state.checks.reply(bytes);
  if (state.recording) {
    state.recording->reply(bytes);
    writeRecording(client, state);
  }
  // The station read every request pending when it answered; a reply with
  // none pending (a half-closed client, a cut reply's rest) is timed from
  // the last one read.
  if (state.unread) state.lastRead = *std::exchange(state.unread, std::nullopt);
  const double delay = state.requests > 0 ? secondsOf(Clock::now() - state.lastRead) : 0;
  emit(client, "reply",
       shownBytes(bytes) + " " + readableMessage(decodeMessage(bytes)) + ", " +
           formatFixed(delay, 6) + " s after its request",
       [&](JsonObject& o) {
         messageKeys(o, bytes);
         o.number("delay", delay);
       });
}

void RelayMonitor::ended(int client, RelayEnd end) {
  Client& state = clients_[client];
  if ((end == RelayEnd::kClientClose || end == RelayEnd::kClientReset) && state.recording) {
    state.recording->clientClosed();
  }
  std::string& first = state.end;
  if (first.empty()) first = endText(end);
  const std::string text = endText(end);
  const std::size_t blank = text.find(' ');
  emit(client, text.substr(blank + 1), "by the " + text.substr(0, blank),
       [&](JsonObject& o) { o.text("side", text.substr(0, blank)); });
}

void RelayMonitor::fault(int client, const std::string& what) {
  if (clients_[client].end.empty()) clients_[client].end = "fault";
  emit(client, "fault", what, [&](JsonObject& o) { o.text("text", what); });
}

void RelayMonitor::note(int client, const ClientNote& found) {
  ++clients_[client].notes[found.id];
  emit(client, "note", found.id + ": " + found.text,
       [&](JsonObject& o) { o.text("note", found.id).text("text", found.text); });
  tell("client " + std::to_string(client) + ": " + found.id + ": " + found.text);
}

void RelayMonitor::openRecording(int client, Client& state) {
  const std::string path = recordingPath(options_.recordPath, client);
  auto file = std::make_unique<RecordFile>();
  std::string error;
  if (!file->open(path, error)) {
    failed_ = true;
    tell("client " + std::to_string(client) + ": cannot write the recording " + quoted(path) +
         ": " + error);
    return;
  }
  state.file = std::move(file);
  state.recording.emplace("client " + std::to_string(client) +
                          " through handset relay to the station at " + station_ +
                          "; replay: handset script FILE, or handset serve FILE for a handset");
  writeRecording(client, state);
}

void RelayMonitor::writeRecording(int client, Client& state) {
  const std::string lines = state.recording->take();
  if (lines.empty()) return;
  std::size_t written = 0;
  std::string error;
  if (!state.file->write(lines, written, error)) {
    failed_ = true;
    tell("client " + std::to_string(client) + ": cannot write the recording " +
         quoted(recordingPath(options_.recordPath, client)) + ": " + error);
    state.recording.reset();
    state.file.reset();
    return;
  }
  // A FIFO whose reader lags loses what it does not take now: the traffic
  // does not wait for it.
  state.recordDropped += lines.size() - written;
}

void RelayMonitor::closeRecording(int client, Client& state) {
  if (!state.recording) return;
  state.recording->end();
  writeRecording(client, state);
  if (!state.recording) return;
  const std::string path = recordingPath(options_.recordPath, client);
  std::string error;
  if (!state.file->close(error)) {
    failed_ = true;
    tell("client " + std::to_string(client) + ": cannot write the recording " + quoted(path) +
         ": " + error);
    return;
  }
  if (state.recordDropped > 0) {
    failed_ = true;
    tell("client " + std::to_string(client) + ": " + std::to_string(state.recordDropped) +
         " bytes of the recording " + quoted(path) + " dropped: the reader was not reading");
  }
  emit(client, "recorded", "in " + quoted(path), [&](JsonObject& o) { o.text("file", path); });
}

void RelayMonitor::sessionOver(int client) {
  const auto found = clients_.find(client);
  if (found == clients_.end()) return;
  Client& state = found->second;
  closeRecording(client, state);
  summaries_.push_back({client, state.requests, state.replies,
                        state.end.empty() ? "relay ended" : state.end, state.notes});
  clients_.erase(found);
}

int RelayMonitor::finish() {
  bool notes = false;
  std::sort(summaries_.begin(), summaries_.end(),
            [](const Summary& a, const Summary& b) { return a.client < b.client; });
  for (const Summary& s : summaries_) {
    std::string listed;
    std::string json = "{";
    for (const auto& [id, count] : s.notes) {
      listed += (listed.empty() ? "" : ", ") + id + " " + std::to_string(count);
      json += (json.size() > 1 ? "," : "") + jsonString(id) + ":" + std::to_string(count);
    }
    json += "}";
    notes = notes || !s.notes.empty();
    emit(s.client, "summary",
         std::to_string(s.requests) + " requests, " + std::to_string(s.replies) +
             " replies, ended: " + s.end + "; " +
             (listed.empty() ? "no notes" : "notes: " + listed),
         [&](JsonObject& o) {
           o.integer("requests", s.requests)
               .integer("replies", s.replies)
               .text("end", s.end)
               .raw("notes", json);
         });
  }
  out_.finish();
  err_.finish();
  return notes || failed_ ? 1 : 0;
}

}  // namespace basestation
