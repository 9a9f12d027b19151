/*
 * Starts, reaches and ends the station of one session, and opens the clients that talk to it. The
 * usual path is address, start, connect for the first client, connectMore for the others, then
 * finish or observeEnd; openClients and connectClients walk the first part of it. For the user's
 * running station no process is held, so start and finish succeed at once. The stop reason and the
 * run error are references to strings that all sessions of a run share, so they are read and
 * written under one lock, and the first reason set is kept.
 */
#include "tools/handset/station_suite/station_process.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/station_plan.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// How long a station's run may take to end once its clients are gone: a
// few passes, however slowly it started; at a quicker pace, never less than
// a process takes to end on a loaded machine (Wine's take a second or more).
constexpr double kEndPassesSeconds = 20;
constexpr double kEndFloorSeconds = 5;

// Guards the reasons the sessions of a run share (see the constructor).
std::mutex& sharedReasons() {
  // One mutex for all stations, since they refer to the same strings. It is not recursive: code
  // that holds it must not call stopped, refuseLater or sharedReason.
  static std::mutex mutex;
  return mutex;
}

// Lines of a program's output, Windows line ends folded.
std::vector<std::string> linesOf(const std::string& text) {
  const std::vector<std::string_view> views = splitLines(text);
  return std::vector<std::string>(views.begin(), views.end());
}

// The last `count` lines, after a line that says how many came before.
std::vector<std::string> lastLines(const std::vector<std::string>& lines, std::size_t count) {
  if (lines.size() <= count) return lines;
  std::vector<std::string> tail{"(" + std::to_string(lines.size() - count) + " lines before)"};
  tail.insert(tail.end(), lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
  return tail;
}

}  // namespace

StationProcess::~StationProcess() {
  // process_ is null when nothing was started. It stays set after finish or kill, so the group is
  // then stopped once more here.
  if (process_) stopGroup(kStopGrace);
}

bool StationProcess::stopped() const {
  const std::lock_guard<std::mutex> lock(sharedReasons());
  return !stop_.empty();
}

void StationProcess::refuseLater(const std::string& why) {
  const std::lock_guard<std::mutex> lock(sharedReasons());
  if (stop_.empty()) stop_ = why;
}

// The lock is released before refuseLater, which takes the same mutex and would otherwise
// deadlock. Setting the stop reason as well keeps later stations of the suite from starting.
void StationProcess::runError(const std::string& why) {
  {
    const std::lock_guard<std::mutex> lock(sharedReasons());
    if (runError_.empty()) runError_ = why;
  }
  refuseLater(why);
}

// Callers read what `work` stored through its references as soon as this returns, so the work has
// to be complete by then.
void StationProcess::within(const std::function<void()>& work) {
  if (network_) {
    network_->run(work);
  } else {
    work();
  }
}

bool StationProcess::connectMore(ClientConnection& line, SocketAddress* address,
                                 std::string& error) {
  bool connected = false;
  // One long try is enough here, as the station already listens; unlike connect, this does not
  // watch whether the command ended.
  within([&] { connected = line.connect(address, Clock::now() + 30s, false, error); });
  return connected;
}

bool StationProcess::start(SocketAddress* address, bool portTakenOnPurpose, std::string& error) {
  if (!own()) return true;
  if (stopped()) {
    // The lock was released after stopped(), but a reason once set is not replaced or cleared, so
    // the copy is the one that was seen.
    const std::lock_guard<std::mutex> lock(sharedReasons());
    error = stop_;
    return false;
  }
  if (!portTakenOnPurpose && !portFree(address, error)) return false;
  process_ =
      ChildProcess::start(withPort(command_, port()), network_ ? network_->handle() : -1, error);
  if (process_ == nullptr) refuseLater(error);
  return process_ != nullptr;
}

std::string StationProcess::startWaitText() const {
  const double seconds = std::chrono::duration<double>(startWait_).count();
  return formatFixed(seconds, seconds == std::floor(seconds) ? 0 : 1);
}

std::string StationProcess::where() const {
  return escape(own() ? kDefaultHost : options_.host) + ":" + std::to_string(port());
}

SocketAddress* StationProcess::address(std::string& error) {
  // A station the suite starts is looked for on kDefaultHost whatever --host says. Null means the
  // address could not be resolved, with the reason in `error`.
  return resolveStation(own() ? kDefaultHost : options_.host, port(), error);
}

bool StationProcess::portFree(SocketAddress* address, std::string& error) {
  if (stopped()) {
    const std::lock_guard<std::mutex> lock(sharedReasons());
    error = stop_;
    return false;
  }
  std::string ignored;
  bool held = false;
  // The probe is a connection attempt: if it succeeds within 500 ms, something listens there. It
  // runs inside the station's network, where the same port number on the host does not matter.
  within([&] { held = StationLink::open(address, 500ms, ignored, nullptr, false).has_value(); });
  if (!held) return true;
  error = "port " + std::to_string(port()) +
          " is held by a process the suite did not start for this session (a station "
          "an earlier session left, or another program): it is not reused; end it and "
          "run the suite again";
  refuseLater(error);
  return false;
}

bool StationProcess::connect(ClientConnection& line, SocketAddress* address, std::string& error) {
  // One deadline for the whole wait, however many tries are made below.
  const Clock::time_point deadline = Clock::now() + startWait_;
  if (!own()) {
    // A station started just before the suite may not listen yet.
    bool connected = false;
    within([&] { connected = line.connect(address, deadline, true, error); });
    if (connected) return true;
    // An interrupted wait says nothing about the station, so it is not recorded as a run error.
    if (!interruptRequested()) {
      runError("the station at " + where() + " cannot be reached within " + startWaitText() +
               " s (--start-timeout): " + error + "; start it, or check --host and --port");
    }
    return false;
  }
  // The order of the checks matters. A connection is tried first, so even a very short wait gets
  // one try; the end of the command is checked before the deadline, so a dead command is not
  // reported as one that runs without listening.
  for (;;) {
    // In short tries, so a command that ends first is seen at once; each
    // try's own error, so the message tells the whole wait, not a try's.
    bool connected = false;
    within([&] {
      // Each try ends after 250 ms or at the deadline, whichever comes first: with 100 ms left,
      // the try gets 100 ms.
      connected = line.connect(address, std::min(deadline, Clock::now() + 250ms), false, error);
    });
    // Tells the other sessions too: the one for a taken port may be waiting for this flag.
    if (connected && listened_ != nullptr) *listened_ = true;
    if (connected) return true;
    if (interruptRequested()) {
      error = "the run was interrupted";
      return false;
    }
    if (!process_->running()) {
      process_->wait(1s);  // the last of its output
      error = "the station command ended before it listened: " + endDescription();
      refuseLater(error);
      return false;
    }
    // Another session may have found that the run cannot go on; this one then gives up without
    // using up its own wait.
    if (!sharedReason(runError_).empty()) {
      error = sharedReason(runError_);
      return false;
    }
    if (Clock::now() >= deadline) {
      error = "the station command " + quoted(command_) + " runs but did not listen on " + where() +
              " within " + startWaitText() + " s (--start-timeout; the last connect: " + error +
              "): make it listen there" +
              (takesPort(command_) ? " (the port the suite gives it as {port})" : "") +
              ", or give it longer with --start-timeout";
      // No station of the run listened: it cannot be judged at all. Once
      // one did, only this session's cases are lost.
      if (listened_ != nullptr && *listened_) {
        refuseLater(error);
      } else {
        runError(error);
      }
      return false;
    }
    std::this_thread::sleep_for(100ms);
  }
}

// A length of time, not a point in time: callers add it to the current time.
Clock::duration StationProcess::endDeadline() const {
  return secondsToDuration(pace_.scaled(kEndPassesSeconds, kEndFloorSeconds));
}

bool StationProcess::finish() {
  if (!own()) return true;
  const Clock::time_point deadline = Clock::now() + endDeadline();
  bool ended = false;
  // The wait comes first in the condition, so the process is polled at least once, and in short
  // slices, so an interrupt is noticed soon.
  while (!(ended = process_->wait(kPollSlice)) && Clock::now() < deadline &&
         !interruptRequested()) {
  }
  if (ended) process_->wait(1s);  // the last of its output, unless a leftover holds it
  // Needed even when the command ended by itself, as processes it started may live on. `ended`
  // keeps what was seen before this stop.
  stopGroup(kStopGrace);
  return ended;
}

void StationProcess::kill() {
  if (own() && process_) stopGroup(kStopGrace);
}

void StationProcess::stopGroup(std::chrono::milliseconds grace) {
  // Needs a started process. A failure refuses later stations, since what is left could still hold
  // the port.
  if (!process_->stop(grace))
    refuseLater("a process the station command started could not be ended");
}

StationEnd StationProcess::observeEnd(WireLog& log) {
  StationEnd end;
  end.deadlineSeconds = std::chrono::duration<double>(endDeadline()).count();
  // Only for a station the suite started: for another, finish returns true while process_ is null.
  // The status and both outputs are read after it, when they are complete; if the run did not end,
  // only the deadline is filled in and nothing is logged.
  end.ended = finish();
  if (!end.ended) return end;
  end.status = process_->exitStatus();
  end.out = linesOf(process_->standardOutput());
  end.err = linesOf(process_->standardError());
  end.description = endDescription();
  log.add(WireEvent{logMicros(secondsBetween(origin_, Clock::now())), 0, WireAct::kStationEnded, "",
                    end.description});
  return end;
}

std::string StationProcess::howEnded() const {
  // An exit status of -1 marks an end by signal: with signal 9 the text is "ended by signal 9",
  // while a status of 1 gives "status 1".
  return process_->exitStatus() == -1 ? "ended by signal " + std::to_string(process_->signal())
                                      : "status " + std::to_string(process_->exitStatus());
}

std::string StationProcess::endedRun(WireLog& log) {
  if (!own() || process_ == nullptr) return "";
  const Clock::time_point deadline = Clock::now() + endDeadline();
  bool ended = false;
  // The same wait as in finish, but the group is not stopped afterwards; that is left to kill,
  // finish or the destructor.
  while (!(ended = process_->wait(kPollSlice)) && Clock::now() < deadline &&
         !interruptRequested()) {
  }
  if (!ended) return "";
  process_->wait(1s);  // the last of its output, unless a leftover holds it
  constexpr std::size_t kTailLines = 5;
  const std::string description =
      describeRun(howEnded(), lastLines(linesOf(process_->standardOutput()), kTailLines),
                  lastLines(linesOf(process_->standardError()), kTailLines));
  log.add(WireEvent{logMicros(secondsBetween(origin_, Clock::now())), 0, WireAct::kStationEnded, "",
                    description});
  return description;
}

std::string StationProcess::endDescription() const {
  return describeRun(howEnded(), linesOf(process_->standardOutput()),
                     linesOf(process_->standardError()));
}

std::string sharedReason(const std::string& reason) {
  const std::lock_guard<std::mutex> lock(sharedReasons());
  // The parameter is a reference so that the copy is made here, under the lock; passed by value,
  // it would be copied before the lock is taken.
  return reason;
}

void judgeEndOfRun(StationProcess& station, CaseResult& result) {
  if (interruptRequested()) {
    station.kill();
    result.block("", "the run was interrupted");
    return;
  }
  const Clock::time_point start = Clock::now();
  Evidence seen;
  seen.end = station.observeEnd(result.wireLog);
  // Covers the wait for the end and the stopping of the group.
  result.seconds = secondsBetween(start, Clock::now());
  judge(result, seen);
}

std::optional<ConnectFailure> connectClients(StationProcess& station,
                                             std::vector<std::unique_ptr<ClientConnection>>& lines,
                                             std::size_t from, std::size_t to,
                                             SocketAddress* address) {
  for (std::size_t i = from; i < to; ++i) {
    std::string error;
    // Only client index 0 waits for the station to begin listening. A call with `from` above 0
    // therefore needs a station that already listens.
    if (i == 0 ? station.connect(*lines[i], address, error)
               : station.connectMore(*lines[i], address, error)) {
      continue;
    }
    ConnectFailure failure;
    // Interruption is checked first, as it can itself make a connect fail. The stop reason is
    // shared, so one set by another session also turns this failure into a block.
    if (interruptRequested()) {
      failure = {"the run was interrupted", true};
    } else if (station.stopped()) {
      failure = {error, true};  // the command, not the station's rules
    } else {
      failure = {"client " + std::to_string(lines[i]->number()) + " cannot connect: " + error,
                 false};
    }
    station.kill();
    return failure;
  }
  return std::nullopt;
}

void applyFailure(const ConnectFailure& failure, const std::vector<CaseResult*>& cases) {
  if (failure.blocks) {
    blockAll(cases, failure.why);
  } else {
    failAll(cases, failure.why);
  }
}

std::vector<std::unique_ptr<ClientConnection>> openClients(StationProcess& station,
                                                           std::size_t count,
                                                           Clock::time_point origin,
                                                           const std::vector<CaseResult*>& cases,
                                                           SocketAddress*& address, int firstClient,
                                                           std::size_t connected) {
  std::vector<std::unique_ptr<ClientConnection>> lines;
  std::string error;
  // Resolved before the start, because start probes this address to see whether the port is free.
  address = station.address(error);
  if (address == nullptr) {
    failAll(cases, error);
    return lines;
  }
  if (!station.start(address, false, error)) {
    blockAll(cases, error);
    return lines;
  }
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<ClientConnection>(static_cast<int>(i) + firstClient, origin));
    lines[i]->setStation(station.number());
  }
  // All `count` clients exist by now, but only the first ones connect: with a count of 11 and
  // `connected` 10, the last stays unconnected for the caller. The default is the largest
  // std::size_t, so std::min then picks `count`.
  if (const auto failure = connectClients(station, lines, 0, std::min(connected, count), address)) {
    applyFailure(*failure, cases);
    return {};
  }
  return lines;
}

}  // namespace basestation
