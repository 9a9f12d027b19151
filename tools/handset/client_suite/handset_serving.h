// How the handset suite serves one case's handset: it accepts the
// connections the handset makes and plays the case's script to each on a
// thread of its own, as `handset serve` would, until the handset ends,
// overstays its bound, or the run is interrupted. As serve, it serves a
// bounded number at once and turns more away, and frees each as it ends, so
// its threads and memory stay bounded however many connections a handset
// makes.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_ops.h"
#include "tools/handset/client_suite/case_record.h"
#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/watched_link.h"
#include "tools/handset/serve/station_script.h"
#include "tools/handset/system/child_process.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// A listening socket on a free loopback port, made before the cases start
// (the socket layer's address records are handed out on one thread).
struct CaseListener {
  SocketHandle socket = kInvalidSocket;
  int port = 0;
  std::string error;  // why there is none
};
CaseListener listenForCase();

struct Connection {
  std::thread thread;
  std::unique_ptr<WatchedLink> link;
  std::unique_ptr<ConnectionEvents> events;
  std::atomic<bool> done{false};  // its player returned: joined and freed at the next look
};

// How the handset's run went, as the case served its connections.
struct HandsetRun {
  std::list<Connection> connections;  // those still being served
  int accepted = 0;                   // every connection accepted, those turned away too
  int turnedAway = 0;                 // closed at once, unserved: these two
  int turnedAwayFull = 0;             // kMaxServedClients were being served
  int turnedAwayNoThread = 0;         // no thread could be started to serve it
  std::string noThreadWhy;            // the first such failure, as the system told it
  bool overstayed = false;
  bool interrupted = false;
  std::string overstayWhy;
  Clock::time_point endedAt{};
  std::optional<Clock::time_point> lastAct;  // the station's last act before it ended
};

// What the connections turned away were, in words.
std::string turnedAwayWords(const HandsetRun& run);

// The steps of case `c`'s script, as serve reads them.
std::vector<ServeStep> stepsOf(const ClientCase& c);

// Accepts the handset's connections (each `c.acceptDelaySeconds` after it
// was seen) and plays `steps` to each on a thread of its own, until the
// handset ends, overstays, or the run is interrupted.
void serveHandset(const ClientCase& c, const std::vector<ServeStep>& steps,
                  const CaseListener& listener, ChildProcess& child, CaseRecord& record,
                  Clock::time_point start, HandsetRun& run);

}  // namespace basestation
