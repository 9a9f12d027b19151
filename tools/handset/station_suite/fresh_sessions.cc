#include "tools/handset/station_suite/fresh_sessions.h"

#include <mutex>
#include <thread>

#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/station_suite/timeline.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

constexpr std::size_t kThreeClientReplies = 7;  // A, A, B, C, A, B, C

// The longest wait for one reply of a fresh station: fifteen passes at its
// pace, and never less than a loaded machine may add to one.
constexpr double kReplyWaitSeconds = 60;
constexpr double kReplyWaitFloorSeconds = 10;

Clock::duration replyWait(const StationProcess& station) {
  return secondsToDuration(station.pace().scaled(kReplyWaitSeconds, kReplyWaitFloorSeconds));
}

// A fresh station's session: the case it observes, the end of run after it
// (either may be left out), and its clients, connected in order.
struct FreshSession {
  CaseResult* observed = nullptr;
  CaseResult* end = nullptr;
  CaseResult scratch;  // the log, when only the end was selected
  std::vector<std::unique_ptr<ClientConnection>> clients;

  // Where the session's own steps are logged.
  CaseResult& log() { return observed != nullptr ? *observed : scratch; }
};

// Starts the station and connects `count` clients, for the cases that
// observe `observed` and `end`. False when neither was selected, or when the
// clients could not be had (the cases are then decided).
bool openSession(StationProcess& station, Results& results, Observation observed, Observation end,
                 std::size_t count, Clock::time_point origin, FreshSession& session) {
  session.observed = results.find(observed);
  session.end = results.find(end);
  if (session.observed == nullptr && session.end == nullptr) return false;
  SocketAddress* address = nullptr;
  const std::vector<CaseResult*> cases = selected({session.observed, session.end});
  session.clients = openClients(station, count, origin, cases, address);
  if (session.clients.empty()) results.decide(cases);
  return !session.clients.empty();
}

// Listens on the station's port where the station will listen (in its
// network, if it has one), so that the station finds it taken.
bool takePort(StationProcess& station, SocketHandle& blocker, SocketAddress*& address,
              std::string& error) {
  bool taken = false;
  station.within([&] {
    taken = (blocker = makeListenSocket()) != kInvalidSocket &&
            makeAddress(address, nullptr, station.port()) != -1 &&
            bindAndListen(blocker, address) != -1;
    if (!taken) error = socketErrorText(lastSocketError());
  });
  return taken;
}

}  // namespace

void runThreeClients(StationProcess& station, Results& results, Clock::time_point origin) {
  FreshSession session;
  if (!openSession(station, results, Observation::kThreeClients, Observation::kEndAfterIdle, 3,
                   origin, session)) {
    return;
  }
  WireLog logs[3];  // one a client, as they log side by side
  for (int i = 0; i < 3; ++i) session.clients[i]->logTo(&logs[i]);
  const Clock::time_point start = Clock::now();
  // Each asks as often as it is served in the seven passes, so none has a
  // request pending at the end.
  const int asks[3] = {3, 2, 2};
  Timeline served(origin);
  std::mutex resultMutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < asks[i]; ++k) {
        const std::string reply = acceptedWire(i, k);
        std::string err, message;
        const bool ok = session.clients[i]->send(callWire(i, k), err);
        const Got got =
            ok ? session.clients[i]->receive(Clock::now() + replyWait(station), message, err)
               : Got::kFailed;
        const std::lock_guard<std::mutex> lock(resultMutex);
        if (got != Got::kMessage) {
          failOrBlock(session.log(), "client " + std::string(1, "ABC"[i]) + ": " + err);
          return;
        }
        served.add(Clock::now(), i);
        if (message != reply) {
          session.log().note(Verdict::kFailed, "a reply differs");
          session.log().differ(reply, message);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  session.log().wireLog.append(mergeLogs({logs[0], logs[1], logs[2]}));
  Evidence seen;
  for (const Served& s : served.snapshot()) seen.order += "ABC"[s.client];
  if (session.observed != nullptr) {
    session.observed->seconds = secondsBetween(start, Clock::now());
    judge(*session.observed, seen);
    results.done();
    results.decide(*session.observed);
  }
  if (seen.order.size() != kThreeClientReplies && session.end != nullptr) {
    failOrBlock(*session.end, "the three clients did not get their seven replies");
  }
  for (auto& line : session.clients) {
    if (session.end != nullptr) line->logTo(&session.end->wireLog);
    line->reset();
  }
  if (session.end != nullptr) {
    judgeEndOfRun(station, *session.end);
    results.done();
    results.decide(*session.end);
  } else {
    station.finish();
  }
}

void runHalfClose(StationProcess& station, Results& results, Clock::time_point origin) {
  FreshSession session;
  if (!openSession(station, results, Observation::kHalfClose, Observation::kEndAfterOrderly, 1,
                   origin, session)) {
    return;
  }
  ClientConnection& line = *session.clients[0];
  line.logTo(&session.log().wireLog);
  std::string error;
  const Clock::time_point start = Clock::now();
  std::string message;
  const bool ok = line.send(kCnxRqWire, error) &&
                  line.receive(start + replyWait(station), message, error) == Got::kMessage;
  if (ok && message != kCnxOkWire) {
    session.log().note(Verdict::kFailed, "the reply to CNX RQ differs");
    session.log().differ(kCnxOkWire, message);
  }
  Evidence seen;
  if (ok) {
    line.halfClose();
    for (int turn = 1; turn <= 2; ++turn) {
      const Got got = line.receive(Clock::now() + replyWait(station), message, error);
      if (got != Got::kMessage) {
        // A station that closed the connection may have ended its run: that
        // is what to tell, with how it ended.
        const std::string ended = got == Got::kClosed || got == Got::kFailed
                                      ? station.endedRun(session.log().wireLog)
                                      : "";
        seen.turnsError = ended.empty()
                              ? error
                              : "the station ended its run at turn " + std::to_string(turn) +
                                    " after the half-close, instead of answering the zero-byte "
                                    "receive: " +
                                    ended;
        break;
      }
      seen.turns.push_back(message);
    }
  } else {
    failOrBlock(session.log(), error);
  }
  if (session.observed != nullptr) {
    judge(*session.observed, seen);
    session.observed->seconds = secondsBetween(start, Clock::now());
    results.done();
    results.decide(*session.observed);
  }
  if (session.end != nullptr) {
    line.logTo(&session.end->wireLog);
    line.close();
    judgeEndOfRun(station, *session.end);
    results.done();
    results.decide(*session.end);
  } else {
    line.reset();
    station.finish();
  }
}

void runPortTaken(StationProcess& station, Results& results, const Options& /*options*/) {
  CaseResult* result = results.find(Observation::kPortTaken);
  if (result == nullptr) return;
  const Clock::time_point start = Clock::now();
  std::string error;
  SocketAddress* stationAddress = station.address(error);
  SocketAddress* address = nullptr;
  SocketHandle blocker = kInvalidSocket;
  if (stationAddress == nullptr) {
    result->note(Verdict::kFailed, error);
  } else if (!station.portFree(stationAddress, error)) {
    result->block("", error);  // not ours to take: a process still holds it
  } else if (!takePort(station, blocker, address, error)) {
    result->note(Verdict::kFailed, "the suite cannot take the port itself: " + error);
  } else if (!station.start(stationAddress, true, error)) {
    result->block("", error);
  } else {
    judgeEndOfRun(station, *result);
  }
  if (blocker != kInvalidSocket) closeSocket(blocker);
  result->seconds = secondsBetween(start, Clock::now());
  results.done();
  results.decide(*result);
}

}  // namespace basestation
