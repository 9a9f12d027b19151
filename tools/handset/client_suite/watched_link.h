// A connection the handset suite serves, as serve's player uses it, and the
// player's reports for it: every receive and send goes to the case's record
// and through the station's reading of a client.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_ops.h"
#include "tools/handset/client_suite/case_record.h"
#include "tools/handset/serve/player.h"
#include "tools/handset/serve/socket_client.h"
#include "tools/handset/wire/station_reading.h"

namespace basestation {

// A send to a handset that never reads fails instead of holding its thread.
constexpr int kSendTimeoutMillis = 10000;

// A served connection as the player uses it, watched: every receive and
// send goes to the wire log and through the station's reading of a client.
class WatchedLink final : public ClientLink {
 public:
  WatchedLink(SocketHandle socket, int connection, CaseRecord& record, double quietSeconds)
      : inner_(socket, kSendTimeoutMillis),
        connection_(connection),
        record_(record),
        quiet_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(quietSeconds))) {}

  // The script's last line has been played: the quiet wait applies.
  void lastLinePlayed() { lastPlayed_ = true; }

  Received receive(Clock::time_point deadline) override;

  bool send(std::string_view bytes, int& socketError) override;

  // The station holds its reply back, or sends it in pieces: whatever the
  // handset sends meanwhile is judged as it comes (the player keeps it for
  // its next line), so a request sent before the whole reply is seen as such.
  Received watch(Clock::duration duration) override;
  // As watch, once the handset has closed: the case's end or Ctrl-C end it.
  Received waitOut(Clock::duration duration) override;
  bool replyRefused() override { return inner_.replyRefused(); }

  // A close, a reset or a half-close of the station's own leaves a request
  // cut short unjudged: the rest may have been on its way.
  void close() override;
  void reset() override;
  void halfClose() override;

 private:
  // Waits `duration` while the station holds its reply back (no bound runs
  // meanwhile), a slice of it at a time in `slice`, which returns kTimedOut
  // to go on; kStopped at the case's end or on Ctrl-C.
  Received holdFor(Clock::duration duration,
                   const std::function<Received(Clock::time_point)>& slice);
  void releaseHeld();

  // Logs one receive and judges it as the station reads a client.
  void judge(const Received& got);

  SocketClient inner_;
  int connection_;
  CaseRecord& record_;
  Clock::duration quiet_;
  std::atomic<bool> lastPlayed_{false};
  ClientChecks checks_;
  int receives_ = 0;
  std::vector<SeenNote> held_;  // the notes of a request cut short, until it is told why
};

// The player's reports for one connection: each turn is an act of the
// station, and its failure is told in the wire log.
class ConnectionEvents final : public ServeEvents {
 public:
  ConnectionEvents(CaseRecord& record, WatchedLink& link, const ServeStep* last)
      : record_(record), link_(link), last_(last) {}
  void connected(int) override { record_.act(); }
  void turn(const Turn& turn) override;
  void ended(int, bool, int) override {}

 private:
  CaseRecord& record_;
  WatchedLink& link_;
  const ServeStep* last_;
};

}  // namespace basestation
