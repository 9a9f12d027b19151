/*
 * Runs the station a session talks to and reports how it ended. For a station the suite owns, the
 * order is start(), connect(), then finish() or observeEnd(); the later calls use process_, so
 * start() must have succeeded first. For a station the user runs, start(), finish() and kill() do
 * nothing, and connecting just has a shorter deadline. openClients() and judgeEndOfRun() wrap
 * these steps for the sessions and put the outcome into the case results.
 */
#include "tools/handset/conform/station_process.h"

#include "tools/handset/conform/results.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// How long a started station may take to listen, or to end once its run is
// over (a Windows program under Wine starts slowly on a loaded machine).
constexpr auto kStationDeadline = 90s;

// Lines of a program's output, Windows line ends folded.
std::vector<std::string> linesOf(const std::string& text) {
  const std::vector<std::string_view> views = splitLines(text);
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace

bool Station::start(std::string& error) {
  if (!own()) return true;
  process_ = ChildProcess::start(command_, error);
  return process_ != nullptr;
}

SocketAddress* Station::address(std::string& error) {
  return resolveStation(own() ? kDefaultHost : options_.host, options_.port, error);
}

bool Station::connect(Line& line, SocketAddress* address, std::string& error) {
  // A station just started may not listen yet, so it gets the long deadline; one already running
  // gets 30 seconds.
  const Clock::time_point deadline = Clock::now() + (own() ? kStationDeadline : 30s);
  if (line.connect(address, deadline, own(), error)) return true;
  // A wait of 0 ms only asks whether the process has ended, so the error can give its status and
  // output instead of a bare connection failure.
  if (own() && process_->wait(0ms)) {
    error = "the station ended before it listened: " + endDescription();
  }
  return false;
}

bool Station::finish() {
  if (!own()) return true;
  if (process_->wait(kStationDeadline)) return true;
  process_->kill();
  return false;
}

void Station::kill() {
  if (own() && process_) process_->kill();
}

// Needs a station the suite started, since the status and output are read from process_. On a
// missed deadline the result carries just `ended` false and the deadline, and nothing is logged.
StationEnd Station::observeEnd(std::string& log) {
  StationEnd end;
  end.deadlineSeconds = std::chrono::duration<double>(kStationDeadline).count();
  // Must come first: the exit status and the complete output exist only once the process has
  // ended.
  end.ended = finish();
  if (!end.ended) return end;
  end.status = process_->exitStatus();
  end.out = linesOf(process_->standardOutput());
  end.err = linesOf(process_->standardError());
  end.description = endDescription();
  log += formatFixed(secondsBetween(origin_, Clock::now()), 3) +
         " station ended: " + end.description + "\n";
  return end;
}

std::string Station::endDescription() const {
  // An exit status of -1 stands for a process ended by a signal, whose number is then given
  // instead.
  std::string text = process_->exitStatus() == -1
                         ? "ended by signal " + std::to_string(process_->signal())
                         : "status " + std::to_string(process_->exitStatus());
  return describeRun(text, linesOf(process_->standardOutput()), linesOf(process_->standardError()));
}

void judgeEndOfRun(Station& station, CaseResult& result) {
  const Clock::time_point start = Clock::now();
  Evidence seen;
  seen.end = station.observeEnd(result.wireLog);
  // The case's time is the wait for the end, not the whole life of the station.
  result.seconds = secondsBetween(start, Clock::now());
  judge(result, seen);
}

std::vector<std::unique_ptr<Line>> openClients(Station& station, std::size_t count,
                                               Clock::time_point origin,
                                               const std::vector<CaseResult*>& cases,
                                               SocketAddress*& address) {
  std::vector<std::unique_ptr<Line>> lines;
  std::string error;
  address = station.address(error);
  // The address is resolved first, so a failed lookup starts no process. Either failure leaves its
  // reason in `error` for all the cases.
  if (address == nullptr || !station.start(error)) {
    failAll(cases, error);
    return lines;
  }
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<Line>(static_cast<int>(i) + 1, origin));
    // The first client goes through Station::connect, which allows for a station still starting;
    // once it is connected the station listens, and the others connect directly. Client numbers
    // start at 1, so index 0 is client 1.
    if (!(i == 0 ? station.connect(*lines[i], address, error)
                 : lines[i]->connect(address, Clock::now() + 30s, false, error))) {
      failAll(cases, "client " + std::to_string(i + 1) + " cannot connect: " + error);
      station.kill();
      // Returns an empty list rather than the clients connected so far, so callers see either all
      // `count` lines or none.
      return {};
    }
  }
  return lines;
}

}  // namespace basestation
