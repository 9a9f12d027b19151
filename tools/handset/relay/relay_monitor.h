// What the relay shows and keeps of its sessions: the live view (one line or
// JSON object per event on standard output), the client checks' notes (also
// on standard error), the recordings, and the summary per client at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/handset/cli/relay_options.h"
#include "tools/handset/output/json.h"
#include "tools/handset/output/queued_output.h"
#include "tools/handset/relay/recorder.h"
#include "tools/handset/relay/relay_engine.h"
#include "tools/handset/system/record_file.h"
#include "tools/handset/wire/station_reading.h"

namespace basestation {

// How much of a receive a live line shows: a few of the longest messages.
constexpr std::size_t kShownBytes = 200;
class RelayMonitor : public RelayObserver {
 public:
  // `listenHost` (empty: any local address) and `station` name where it
  // listens and the station in the first line.
  RelayMonitor(const RelayOptions& options, std::string listenHost, bool json, std::string station,
               std::FILE* out, std::FILE* err);
  ~RelayMonitor() override;

  void listening(int port) override;
  void connected(int client) override;
  void acceptFailed(const std::string& reason) override;
  void unreachable(int client, const std::string& reason) override;
  void turnedAway(int client, const std::string& reason) override;
  void request(int client, std::string_view bytes) override;
  void reply(int client, std::string_view bytes) override;
  void ended(int client, RelayEnd end) override;
  void fault(int client, const std::string& what) override;
  void sessionOver(int client) override;
  void waiting(int client, const std::string& reason) override;

  // The summary per client, in client order; then the exit status: 0 with
  // no notes, 1 with notes or when a station was unreachable or a recording
  // could not be written.
  int finish();

 private:
  using Clock = std::chrono::steady_clock;

  struct Client {
    ClientChecks checks;
    std::optional<SessionRecording> recording;  // with --record, while its file takes it
    std::unique_ptr<RecordFile> file;
    std::size_t recordDropped = 0;  // bytes a FIFO's reader did not take in time
    // When the oldest request the station has not read yet came, and when
    // the last one read did: a reply's delay.
    std::optional<Clock::time_point> unread;
    Clock::time_point lastRead;
    int requests = 0;
    int replies = 0;
    std::string end;  // how the session ended first; empty while it goes on
    std::map<std::string, int> notes;
  };
  struct Summary {
    int client;
    int requests;
    int replies;
    std::string end;
    std::map<std::string, int> notes;
  };

  // The live line (or object) of one event of `client` (0: the relay's own):
  // `text` in words after the event's name; `keys` adds the event's own
  // keys to its JSON object.
  void emit(int client, const std::string& event, const std::string& text,
            const std::function<void(JsonObject&)>& keys = nullptr);
  void note(int client, const ClientNote& note);
  void openRecording(int client, Client& state);
  void writeRecording(int client, Client& state);
  void closeRecording(int client, Client& state);
  void tell(const std::string& line);

  const RelayOptions& options_;
  std::string listenHost_;
  bool json_;
  std::string station_;
  QueuedOutput out_;
  QueuedOutput err_;
  Clock::time_point start_ = Clock::now();
  std::map<int, Client> clients_;
  std::vector<Summary> summaries_;
  bool failed_ = false;
  std::set<std::string> acceptFailures_;  // the reasons told
  std::set<std::string> turnAways_;       // the reasons told
};

}  // namespace basestation
