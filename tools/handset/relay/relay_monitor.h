// What the relay shows and keeps of its sessions, each event handed to its
// job: the live view (live_view.h), the client checks' notes (shown, also on
// standard error, and counted here), the recordings (client_recording.h) and
// the summary per client at the end (relay_summary.h).
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/handset/cli/relay_options.h"
#include "tools/handset/relay/client_recording.h"
#include "tools/handset/relay/live_view.h"
#include "tools/handset/relay/relay_engine.h"
#include "tools/handset/relay/relay_summary.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/station_reading.h"

namespace basestation {

class RelayMonitor : public RelayObserver {
 public:
  // `listenHost` (empty: any local address) and `station` name where it
  // listens and the station in the first line.
  RelayMonitor(const RelayOptions& options, std::string listenHost, bool json, std::string station,
               std::FILE* out, std::FILE* err);

  void listening(int port) override;
  void connected(int client) override;
  void acceptFailed(const std::string& reason) override;
  void unreachable(int client, const std::string& reason) override;
  void turnedAway(int client, const std::string& reason) override;
  void request(int client, std::string_view bytes, int segments) override;
  void reply(int client, std::string_view bytes) override;
  void ended(int client, RelayEnd end) override;
  void fault(int client, const std::string& what) override;
  void answered(int client, std::string_view stationReply, const ReplyRule& rule) override;
  void sessionOver(int client) override;
  void waiting(int client, const std::string& reason) override;
  void leftHeld(int client) override;

  // The summary per client, in client order; then the exit status: 0 with
  // no notes, 1 with notes, when a station was unreachable, or when a
  // recording or the live view was not written whole.
  int finish();

 private:
  struct Client {
    ClientChecks checks;
    std::optional<ClientRecording> recording;  // with --record
    // When the oldest request the station has not read yet came, and when
    // the last one read did: a reply's delay.
    std::optional<Clock::time_point> unread;
    Clock::time_point lastRead;
    int requests = 0;
    int replies = 0;
    int byRelay = 0;  // replies --replace-reply wrote
    std::string end;  // how the session ended first; empty while it goes on
    std::map<std::string, int> notes;
  };

  void note(int client, const ClientNote& note);
  // One reply that reached the client: the station's, or with `rule` the
  // relay's in its place.
  void replied(int client, std::string_view bytes, const ReplyRule* rule);
  // Keeps how a recording call went: a failure makes the status 1.
  void recorded(bool ok);

  const RelayOptions& options_;
  std::string listenHost_;
  std::string station_;
  LiveView view_;
  std::map<int, Client> clients_;
  std::vector<ClientSummary> summaries_;
  bool failed_ = false;
  std::set<std::string> acceptFailures_;  // the reasons told
  std::set<std::string> turnAways_;       // the reasons told
};

}  // namespace basestation
