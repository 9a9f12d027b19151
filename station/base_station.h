// The whole server: a listening socket on port 1810 and up to ten client
// connections, served one per pass in a slow single-threaded loop.
#pragma once

#include <cstdint>

#include "net/socket_ops.h"
#include "protocol/station_constants.h"
#include "station/connection.h"
#include "station/round_robin_list.h"
#include "station/wait_chain.h"

namespace basestation {

// The loop's pauses. The program always uses the defaults; tests shorten
// them, and the quick station takes a tenth of each (quickTiming).
struct StationTiming {
  int pauseMillis = kPauseMillis;
  int acceptPollMillis = kAcceptPollSeconds * 1000;
  // How long one reply may wait for room in a client's connection. A client
  // that never reads would otherwise block the send, and with it every
  // client, for ever; well under a pass, so a slow reader is not cut off.
  int sendTimeoutMillis = 3000;
};

// The quick station's timing: every wait a tenth of the station's, so a pass
// takes 0.4 s instead of 4 s; nothing else differs.
constexpr int kQuickDivisor = 10;
constexpr StationTiming quickTiming() {
  StationTiming timing;
  timing.pauseMillis /= kQuickDivisor;
  timing.acceptPollMillis /= kQuickDivisor;
  timing.sendTimeoutMillis /= kQuickDivisor;
  return timing;
}

// The program: serves on the station's port with `timing` until the first
// broken connection, writes "retcode=1" and returns the exit status.
int stationMain(const StationTiming& timing);

class BaseStation {
 public:
  // Starts the socket library and listens on `port` (0: any free port). A
  // failure reports one error line and exits with status 1.
  explicit BaseStation(std::int32_t capacity, int port = STATION_PORT,
                       StationTiming timing = StationTiming());
  ~BaseStation();

  BaseStation(const BaseStation&) = delete;
  BaseStation& operator=(const BaseStation&) = delete;

  // Serves passes until a client connection breaks, then writes
  // "connection lost" on standard output and returns 1.
  int run();

  // One pass: pause, accept at most one client, serve the one at the cursor.
  // Throws LostConnection when that client's receive or send fails.
  void pass();

  // Accepts at most one waiting client within `seconds`; a client beyond the
  // capacity is closed at once. An accept failure is fatal.
  void acceptClient(int millis);

  void doublePause();

  // The port the station listens on (tests listen on any free one).
  int port() const;

  // How many clients it holds, and the one it serves next.
  std::int32_t count() const { return clients_.count(); }
  Connection* current() const { return clients_.current(); }

 private:
  RoundRobinList<Connection> clients_;
  StationTiming timing_;
  // The pauses and the wait for a client, pass after pass: on one timeline,
  // a pass lasts its designed length however late each wake-up comes.
  WaitChain passTimeline_;
  SocketHandle listeningSocket_;
  SocketAddress* address_ = nullptr;
};

}  // namespace basestation
