#include "tools/handset/relay/relay_monitor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

void RelayMonitor::emit(int client, const std::string& event, const std::string& text,
                        const std::function<void(JsonObject&)>& keys) {
  const double t = secondsOf(Clock::now() - start_);
  if (json_) {
    JsonObject object;
    object.number("t", t);
    if (client > 0) object.integer("client", client);
    object.text("event", event);
    if (keys) keys(object);
    writeOutput(out_, object.str() + "\n");
  } else {
    std::string line = formatFixed(t, 6) + " ";
    if (client > 0) line += "client " + std::to_string(client) + ": ";
    line += event;
    if (!text.empty()) line += " " + text;
    writeOutput(out_, line + "\n");
  }
  flushOutput(out_);  // a watcher of a pipe sees each event as it happens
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
  std::fprintf(err_,
               "handset relay: cannot accept a client: %s (the relay tries again; for more "
               "clients at once, raise the limit of open files)\n",
               reason.c_str());
  std::fflush(err_);
}

void RelayMonitor::connected(int client) {
  clients_[client];
  emit(client, "connect", "");
}

void RelayMonitor::unreachable(int client, const std::string& reason) {
  failed_ = true;
  if (clients_[client].end.empty()) clients_[client].end = "station unreachable";
  emit(client, "unreachable", "the station: " + reason + "; the client was closed",
       [&](JsonObject& o) { o.text("reason", reason); });
  std::fprintf(err_,
               "handset relay: client %d: cannot reach the station at %s: %s; closed the client "
               "(is the station running?)\n",
               client, station_.c_str(), reason.c_str());
  std::fflush(err_);
}

void RelayMonitor::request(int client, std::string_view bytes) {
  Client& state = clients_[client];
  ++state.requests;
  state.lastAsked = Clock::now();
  // A flood of requests with no replies keeps only the latest times.
  if (state.asked.size() == kMaxUnanswered) state.asked.pop_front();
  state.asked.push_back(state.lastAsked);
  if (!options_.recordPath.empty()) state.recording.request(bytes);
  emit(client, "request", shownBytes(bytes) + " " + readableMessage(decodeMessage(bytes)),
       [&](JsonObject& o) { messageKeys(o, bytes); });
  for (const ClientNote& found : state.checks.request(bytes)) note(client, found);
}

void RelayMonitor::reply(int client, std::string_view bytes) {
  Client& state = clients_[client];
  ++state.replies;
  state.checks.reply(bytes);
  if (!options_.recordPath.empty()) state.recording.reply(bytes);
  Clock::time_point asked = state.lastAsked;
  if (!state.asked.empty()) {
    asked = state.asked.front();
    state.asked.pop_front();
  }
  const double delay = state.requests > 0 ? secondsOf(Clock::now() - asked) : 0;
  emit(client, "reply",
       shownBytes(bytes) + " " + readableMessage(decodeMessage(bytes)) + ", " +
           formatFixed(delay, 6) + " s after its request",
       [&](JsonObject& o) {
         messageKeys(o, bytes);
         o.number("delay", delay);
       });
}

void RelayMonitor::ended(int client, RelayEnd end) {
  std::string& first = clients_[client].end;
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
  std::fprintf(err_, "handset relay: client %d: %s: %s\n", client, found.id.c_str(),
               found.text.c_str());
  std::fflush(err_);
}

void RelayMonitor::writeRecording(int client, const Client& state) {
  const std::string path = recordingPath(options_.recordPath, client);
  const std::string script = state.recording.script(
      "client " + std::to_string(client) + " through handset relay to the station at " + station_ +
      "; replay: handset script FILE, or handset serve FILE for a handset");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr;
  int error = errno;
  if (file != nullptr) {
    written = std::fwrite(script.data(), 1, script.size(), file) == script.size() &&
              std::fflush(file) == 0;
    error = errno;
    written = std::fclose(file) == 0 && written;
    if (written) error = 0;
  }
  if (!written) {
    failed_ = true;
    std::fprintf(err_, "handset relay: client %d: cannot write the recording %s: %s\n", client,
                 quoted(path).c_str(), std::strerror(error != 0 ? error : EIO));
    std::fflush(err_);
    return;
  }
  emit(client, "recorded", "in " + quoted(path), [&](JsonObject& o) { o.text("file", path); });
}

void RelayMonitor::sessionOver(int client) {
  const auto found = clients_.find(client);
  if (found == clients_.end()) return;
  const Client& state = found->second;
  if (!options_.recordPath.empty()) writeRecording(client, state);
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
  return notes || failed_ ? 1 : 0;
}

}  // namespace basestation
