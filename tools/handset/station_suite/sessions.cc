/*
 * Turns the observations a run asks for into sessions, each a callable that takes a
 * StationProcess, and gives each one a station object of its own. runAllSessions chooses the
 * placement; then either one loop runs the sessions in turn on the calling thread, or each gets a
 * thread, its station in a private network or on a picked port. The sessions share the Results,
 * the two SessionReasons and a flag that says some station has listened.
 */
#include "tools/handset/station_suite/sessions.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/station_suite/fresh_sessions.h"
#include "tools/handset/station_suite/main_session.h"
#include "tools/handset/station_suite/station_plan.h"

namespace basestation {

namespace {

using SessionRun = std::function<void(StationProcess&)>;

// The fresh stations' sessions, each with what it observes.
std::vector<SessionRun> freshSessions(const Options& options, Results& results,
                                      Clock::time_point origin) {
  std::vector<SessionRun> sessions;
  if (results.find(Observation::kThreeClients) || results.find(Observation::kEndAfterIdle)) {
    // `origin` is copied because this by-value parameter is gone when the session runs; `results`
    // refers to the caller's object.
    sessions.push_back([&, origin](StationProcess& s) { runThreeClients(s, results, origin); });
  }
  if (results.find(Observation::kHalfClose) || results.find(Observation::kEndAfterOrderly)) {
    sessions.push_back([&, origin](StationProcess& s) { runHalfClose(s, results, origin); });
  }
  // This session must stay last: sideBySide wraps the last element and leaves it out of its count.
  if (results.find(Observation::kPortTaken)) {
    sessions.push_back([&](StationProcess& s) { runPortTaken(s, results, options); });
  }
  return sessions;
}

// The session of a taken port only sees the station end: whether the command
// starts a station that listens at all, the other sessions show. Side by
// side it waits for that, so a command that ends at once blocks its case as
// it does one after another; `othersLeft` counts the sessions still running.
SessionRun afterAListeningStation(SessionRun portTaken, const std::atomic<bool>& listened,
                                  const std::atomic<int>& othersLeft) {
  return [portTaken, &listened, &othersLeft](StationProcess& station) {
    // If no station ever listens, the count reaching 0 ends the wait. The session runs whichever
    // condition ended it.
    while (!listened && !station.stopped() && othersLeft > 0 && !interruptRequested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    portTaken(station);
  };
}

void inRow(const Options& options, const ConformOptions& conform, Results& results,
           Clock::time_point origin, SessionReasons& reasons) {
  std::vector<SessionRun> sessions{[&](StationProcess& s) { runMainSession(s, results, origin); }};
  for (SessionRun& session : freshSessions(options, results, origin)) sessions.push_back(session);
  // Kept across the stations: once one has listened, a later one that does not is no longer an
  // error of the whole run.
  std::atomic<bool> listened{false};
  for (const SessionRun& session : sessions) {
    if (interruptRequested() || !reasons.runError.empty()) return;
    // Lives for one pass of the loop, so its destructor stops the station before the next one
    // needs the same port.
    StationProcess station(options, conform, origin, reasons.stop, reasons.runError);
    station.tellListening(&listened);
    session(station);
  }
}

void sideBySide(const Options& options, const ConformOptions& conform, Results& results,
                Clock::time_point origin, SessionReasons& reasons, Placement placement) {
  std::vector<SessionRun> sessions;
  const bool rounds = results.find(Observation::kFirstRounds) ||
                      results.find(Observation::kEleventhClient) ||
                      results.find(Observation::kEndAfterPending);
  for (const MainPart& part :
       splitMainSession(results.wireCases(), rounds, results.find(Observation::kSilence))) {
    // `part` is copied, since the loop's list of parts is gone before the threads start.
    sessions.push_back(
        [&, part, origin](StationProcess& s) { runMainPart(s, results, origin, part, 1); });
  }
  for (SessionRun& session : freshSessions(options, results, origin)) sessions.push_back(session);
  std::atomic<bool> listened{false};
  // With five sessions this is 4: the first four threads count down, and the last may wait on it.
  std::atomic<int> othersLeft{static_cast<int>(sessions.size()) - 1};
  if (results.find(Observation::kPortTaken) && sessions.size() > 1) {
    sessions.back() = afterAListeningStation(sessions.back(), listened, othersLeft);
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    threads.emplace_back([&, i] {
      StationProcess station(options, conform, origin, reasons.stop, reasons.runError);
      station.setNumber(static_cast<int>(i) + 1);
      station.tellListening(&listened);
      std::string error;
      if (placement == Placement::kNamespaces) {
        std::unique_ptr<PrivateNetwork> network = PrivateNetwork::make(error);
        // The session still runs, without a network: the reason set here makes
        // StationProcess::start refuse, and it is shared, so stations not yet started are refused
        // too.
        if (network == nullptr) station.refuseLater(error);
        station.placeIn(std::move(network));
      } else {
        const int port = pickFreePort();
        if (port == -1) {
          station.refuseLater(std::string("cannot pick a free port: ") +
                              socketErrorText(lastSocketError()));
        } else {
          station.usePort(port);
        }
      }
      sessions[i](station);
      if (i + 1 < sessions.size()) --othersLeft;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void runAllSessions(const Options& options, const ConformOptions& conform, Results& results,
                    Clock::time_point origin, SessionReasons& reasons) {
  const bool own = !conform.stationCommand.empty();
  const bool sideBySideAsked = own && !conform.oneAtATime;
  std::string ignored;
  // A private network is made as a trial only when sessions may run side by side and the command
  // has no {port}. With --station-command and oneAtATime both flags are false, which gives kInRow
  // even if the command has {port}.
  const Placement placement =
      choosePlacement(own, sideBySideAsked && takesPort(conform.stationCommand),
                      sideBySideAsked && !takesPort(conform.stationCommand) &&
                          PrivateNetwork::make(ignored) != nullptr);
  if (placement == Placement::kRunning || placement == Placement::kInRow) {
    inRow(options, conform, results, origin, reasons);
  } else {
    sideBySide(options, conform, results, origin, reasons, placement);
  }
}

}  // namespace basestation
