#include "tools/handset/client_suite/handset_serving.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "net/socket_errors.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/serve/listener.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// How long a handset has to make its first connection: a program's start,
// under Wine too.
constexpr auto kConnectWithin = 30s;
// How often the case looks at the handset's process and the listener.
constexpr int kSliceMillis = 50;
// How long the player waits for each request: the case's bound ends it first.
constexpr auto kRequestWait = 300s;

// Why the handset has overstayed: its time after the station's last act (or
// to its first connect) is up; empty while it has not.
std::string overstay(const ClientCase& c, const CaseRecord& record, Clock::time_point start) {
  const auto lastAct = record.lastAct();
  const Clock::time_point deadline =
      lastAct ? *lastAct + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(c.endSeconds))
              : start + kConnectWithin;
  if (Clock::now() < deadline || record.holding()) return "";
  return lastAct ? "still running " + formatFixed(c.endSeconds, 0) +
                       " s after the station's last act; ended by the suite"
                 : "did not connect within " + std::to_string(kConnectWithin.count()) +
                       " s; ended by the suite";
}

// Joins the threads of the connections whose players returned, and frees
// them.
void joinFinished(std::list<Connection>& connections) {
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->done) {
      it->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

// Tells connection `number` turned away for `why` (the caller closes it at
// once, unserved, as serve turns a client away): an act of the station.
void turnAway(int number, const std::string& why, CaseRecord& record, HandsetRun& run) {
  record.log(number, WireAct::kNote, "", "turned away: " + why);
  record.act();
  ++run.turnedAway;
}

std::string servedAlready() {
  return std::to_string(kMaxServedClients) + " connections were being served already";
}

}  // namespace

std::string turnedAwayWords(const HandsetRun& run) {
  std::string words = std::to_string(run.turnedAway) + " of the client's " +
                      std::to_string(run.accepted) + " connections turned away, closed at once: ";
  if (run.turnedAwayFull > 0) {
    words += std::to_string(run.turnedAwayFull) + " as " + servedAlready();
  }
  if (run.turnedAwayNoThread > 0) {
    words += std::string(run.turnedAwayFull > 0 ? ", " : "") +
             std::to_string(run.turnedAwayNoThread) +
             " as no thread could be started to serve them (" + run.noThreadWhy + ")";
  }
  return words;
}

CaseListener listenForCase() {
  CaseListener made;
  SocketAddress* address = nullptr;
  made.socket = makeListenSocket();
  if (made.socket == kInvalidSocket || makeAddress(address, kDefaultHost, 0) == -1 ||
      bindAndListen(made.socket, address) == -1) {
    made.error =
        std::string("cannot listen on ") + kDefaultHost + ": " + socketErrorText(lastSocketError());
    if (made.socket != kInvalidSocket) closeSocket(std::exchange(made.socket, kInvalidSocket));
    return made;
  }
  made.port = localPort(made.socket);
  return made;
}

std::vector<ServeStep> stepsOf(const ClientCase& c) {
  StationScriptReader reader;
  std::string error;
  int line = 0;
  for (const std::string& text : c.script) reader.add(text, ++line, error);
  reader.finish(line, error);
  return reader.steps();
}

// Accepts the handset's connections (each `c.acceptDelaySeconds` after it
// was seen) and plays `steps` to each on a thread of its own, until the
// handset ends, overstays, or the run is interrupted.
void serveHandset(const ClientCase& c, const std::vector<ServeStep>& steps,
                  const CaseListener& listener, ChildProcess& child, CaseRecord& record,
                  Clock::time_point start, HandsetRun& run) {
  SocketAddress* peer = nullptr;  // accept writes no address where none is given
  // When the connect now waiting for its accept was first seen.
  Clock::time_point pendingSince{};
  bool pending = false;
  for (;;) {
    joinFinished(run.connections);
    if (child.ended()) break;
    if (interruptRequested()) {
      run.interrupted = true;
      break;
    }
    run.overstayWhy = overstay(c, record, start);
    if (!run.overstayWhy.empty()) {
      run.overstayed = true;
      break;
    }
    if (waitReadable(listener.socket, kSliceMillis) != 1) continue;
    if (!pending) pendingSince = Clock::now();
    pending = true;
    if (secondsSince(pendingSince) < c.acceptDelaySeconds) {
      pauseMillis(kSliceMillis);  // the listener stays readable: no spin while the connect waits
      continue;
    }
    pending = false;
    const SocketHandle socket = acceptConnection(listener.socket, peer);
    if (socket == kInvalidSocket) {
      // Out of descriptors, say: the connect waits in the queue while the
      // served ones end, looked at again after a slice rather than at once.
      pauseMillis(kSliceMillis);
      continue;
    }
    const int number = ++run.accepted;
    record.log(number, WireAct::kConnected, "", "connected");
    if (run.connections.size() >= static_cast<std::size_t>(kMaxServedClients)) {
      turnAway(number, servedAlready(), record, run);
      ++run.turnedAwayFull;
      record.log(number, WireAct::kClose);
      closeSocket(socket);
      continue;
    }
    Connection& made = run.connections.emplace_back();
    made.link = std::make_unique<WatchedLink>(socket, number, record, c.quietSeconds);
    made.events = std::make_unique<ConnectionEvents>(record, *made.link, &steps.back());
    try {
      made.thread = std::thread([&steps, &made, number] {
        playClient(number, steps, *made.link, *made.events, kRequestWait);
        made.done = true;
      });
    } catch (const std::system_error& error) {
      turnAway(number, std::string("no thread could be started to serve it: ") + error.what(),
               record, run);
      if (run.turnedAwayNoThread++ == 0) run.noThreadWhy = error.what();
      made.link->close();
      run.connections.pop_back();
    }
  }
  // A handset that ended because the interrupted player closed its
  // connection ended for the interrupt, not by itself.
  if (interruptRequested()) run.interrupted = true;
  run.endedAt = Clock::now();
  run.lastAct = record.lastAct();
}

}  // namespace basestation
