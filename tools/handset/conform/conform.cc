#include "tools/handset/conform/conform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/handset/conform/child_process.h"
#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// Two 1 s pauses and the 2 s poll of the listening socket.
constexpr double kPassSeconds = 4.0;
constexpr double kPauseSeconds = 2.0;
// How long a started station may take to listen, or to end once its run is
// over (a Windows program under Wine starts slowly on a loaded machine).
constexpr auto kStationDeadline = 90s;
constexpr int kThreeClientReplies = 7;  // A, A, B, C, A, B, C
constexpr const char kThreeClientOrder[] = "AABCABC";

// What every station is held to is written out here and in the case table,
// not taken from our own station's code, so no change there can move it.
const std::string kCnxRqWire = "S6CNX RQI11";
const std::string kCnxOkWire = "S6CNX OKI10I46976";
const std::string kEmptyWire = "S0I10I10";
const std::vector<std::string> kEndOfRunOutput = {"connection lost", "retcode=1"};
const std::string kEndOfRunError = "BaseStation:A connection was forcibly closed by a peer";
const std::string kPortTakenError = "BaseStation:The address is already in use";

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Clock::duration secondsToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Lines of a program's output, Windows line ends folded.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += escape(line) + "\\n";
  return text.empty() ? "(nothing)" : text;
}

// Wire logs of clients that ran side by side, as one log in time order.
std::string mergeLogs(const std::vector<std::string>& logs) {
  std::vector<std::pair<double, std::string>> lines;
  for (const std::string& log : logs) {
    std::size_t at = 0;
    while (at < log.size()) {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      lines.emplace_back(std::strtod(line.c_str(), nullptr), line);
      at = end == std::string::npos ? log.size() : end + 1;
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string merged;
  for (const auto& line : lines) merged += line.second + "\n";
  return merged;
}

// The times every reply arrived at, and to which client: the station's
// schedule as the clients see it.
class ServedLog {
 public:
  explicit ServedLog(Clock::time_point origin) : origin_(origin) {}

  void add(Clock::time_point at, int client) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      served_.push_back(Served{secondsBetween(origin_, at), client});
    }
    changed_.notify_all();
  }
  // Waits until `count` replies are logged; false at the deadline.
  bool waitFor(std::size_t count, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return served_.size() >= count; });
  }
  struct Served {
    double at;
    int client;
  };
  std::vector<Served> snapshot() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Served> copy = served_;
    std::stable_sort(copy.begin(), copy.end(),
                     [](const Served& a, const Served& b) { return a.at < b.at; });
    return copy;
  }

 private:
  Clock::time_point origin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Served> served_;
};

// One client connection of the suite, with its wire log.
class Line {
 public:
  Line(int number, Clock::time_point origin) : number_(number), origin_(origin) {}
  ~Line() {
    if (socket_ != kInvalidSocket) closeSocket(socket_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int number() const { return number_; }
  Clock::time_point connectedAt() const { return connectedAt_; }
  void logTo(std::string* log) { log_ = log; }

  // Connects before `deadline`; with `retry`, a refused connect is tried
  // again (a station just started may not listen yet).
  bool connect(SocketAddress* address, Clock::time_point deadline, bool retry, std::string& error) {
    std::optional<StationLink> link =
        StationLink::open(address, deadline - Clock::now(), error, nullptr, retry);
    if (!link) return false;
    socket_ = link->release();
    connectedAt_ = Clock::now();
    note("connected");
    return true;
  }

  bool send(const std::string& bytes, std::string& error) {
    note("> " + escape(bytes));
    std::string_view left = bytes;
    while (!left.empty()) {
      const int sent = sendBytes(socket_, left.data(), static_cast<int>(left.size()));
      if (sent == -1) {
        error = std::string("send failed: ") + socketErrorText(lastSocketError());
        note(error);
        return false;
      }
      left.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  enum class Got { kMessage, kClosed, kFailed, kTimedOut };

  // Reads up to one whole message; what follows it stays pending. `error`
  // says why there is none.
  Got receive(Clock::time_point deadline, std::string& message, std::string& error) {
    for (;;) {
      if (const std::size_t size = completeMessageSize(pending_); size != 0) {
        message = pending_.substr(0, size);
        pending_.erase(0, size);
        return Got::kMessage;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        message = pending_;
        error = "no whole reply in time";
        return Got::kTimedOut;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (waitReadable(socket_, static_cast<int>(std::min<long long>(left, 1000))) == 0) continue;
      const Got got = readChunk(error);
      if (got != Got::kMessage) {
        message = pending_;
        return got;
      }
    }
  }

  // Bytes that arrived unasked: pending ones and any waiting now.
  std::string takeUnasked() {
    std::string error;
    while (waitReadable(socket_, 0) == 1 && readChunk(error) == Got::kMessage) {
    }
    std::string unasked = pending_;
    pending_.clear();
    return unasked;
  }

  bool pendingEmpty() const { return pending_.empty(); }

  void reset() {
    if (socket_ == kInvalidSocket) return;
    note("reset");
    closeWithReset(socket_);
    socket_ = kInvalidSocket;
  }
  void halfClose() {
    note("half-close");
    shutdownSending(socket_);
  }
  void close() {
    if (socket_ == kInvalidSocket) return;
    note("close");
    closeSocket(socket_);
    socket_ = kInvalidSocket;
  }

  void note(const std::string& what) {
    if (log_ == nullptr) return;
    *log_ += formatFixed(secondsBetween(origin_, Clock::now()), 3) + " client " +
             std::to_string(number_) + " " + what + "\n";
  }

 private:
  // One receive into pending_: kMessage when bytes came.
  Got readChunk(std::string& error) {
    char chunk[256];
    const int received = receiveInto(socket_, chunk, sizeof chunk);
    if (received > 0) {
      const std::string bytes(chunk, static_cast<std::size_t>(received));
      note("< " + escape(bytes));
      pending_ += bytes;
      return Got::kMessage;
    }
    if (received == 0) {
      error = "the station closed the connection";
      note("closed by the station");
      return Got::kClosed;
    }
    error = std::string("connection failed: ") + socketErrorText(lastSocketError());
    note(error);
    return Got::kFailed;
  }

  int number_;
  Clock::time_point origin_;
  SocketHandle socket_ = kInvalidSocket;
  Clock::time_point connectedAt_{};
  std::string pending_;
  std::string* log_ = nullptr;
};

// The station a session talks to: started by the suite, or the user's.
class Station {
 public:
  Station(const Options& options, const std::string& command, Clock::time_point origin)
      : options_(options), command_(command), origin_(origin) {}

  bool own() const { return !command_.empty(); }

  // Starts the station when the suite owns it; false with `error`.
  bool start(std::string& error) {
    if (!own()) return true;
    process_ = ChildProcess::start(command_, error);
    return process_ != nullptr;
  }
  SocketAddress* address(std::string& error) {
    return resolveStation(own() ? kDefaultHost : options_.host, options_.port, error);
  }
  // Connects a line, waiting for a station just started to listen.
  bool connect(Line& line, SocketAddress* address, std::string& error) {
    const Clock::time_point deadline = Clock::now() + (own() ? kStationDeadline : 30s);
    if (line.connect(address, deadline, own(), error)) return true;
    if (own() && process_->wait(0ms)) {
      error = "the station ended before it listened: " + endDescription();
    }
    return false;
  }
  // Waits for the end of its run; false (and the process killed) if it
  // does not come.
  bool finish() {
    if (!own()) return true;
    if (process_->wait(kStationDeadline)) return true;
    process_->kill();
    return false;
  }
  void kill() {
    if (own() && process_) process_->kill();
  }
  // Compares the end of the run with the station's: the lines and status 1.
  void judgeEnd(CaseResult& result, const std::vector<std::string>& expectedOut,
                const std::vector<std::string>& expectedErr) {
    const Clock::time_point start = Clock::now();
    const bool ended = finish();
    result.seconds = secondsBetween(start, Clock::now());
    if (!ended) {
      result.note(Verdict::kFailed,
                  "the station was still running " +
                      formatFixed(std::chrono::duration<double>(kStationDeadline).count(), 0) +
                      " s after its run should have ended");
      return;
    }
    const std::vector<std::string> out = linesOf(process_->standardOutput());
    const std::vector<std::string> err = linesOf(process_->standardError());
    const std::string expected = "status 1; standard output " + joinLines(expectedOut) +
                                 "; standard error " + joinLines(expectedErr);
    const std::string received = endDescription();
    result.wireLog += formatFixed(secondsBetween(origin_, Clock::now()), 3) +
                      " station ended: " + received + "\n";
    if (process_->exitStatus() != 1 || out != expectedOut || err != expectedErr) {
      result.note(Verdict::kFailed, "the end of the run differs");
      result.expected = expected;
      result.received = received;
    }
  }
  std::string endDescription() const {
    std::string text = process_->exitStatus() == -1
                           ? "ended by signal " + std::to_string(process_->signal())
                           : "status " + std::to_string(process_->exitStatus());
    return text + "; standard output " + joinLines(linesOf(process_->standardOutput())) +
           "; standard error " + joinLines(linesOf(process_->standardError()));
  }

 private:
  const Options& options_;
  std::string command_;
  Clock::time_point origin_;
  std::unique_ptr<ChildProcess> process_;
};

// The results of one run, one slot per selected case.
class Results {
 public:
  explicit Results(const std::vector<const ConformCase*>& cases) {
    for (const ConformCase* c : cases) {
      CaseResult result;
      result.conformCase = c;
      results_.push_back(result);
    }
  }
  CaseResult* find(CaseKind kind) {
    for (CaseResult& result : results_) {
      if (result.conformCase->kind == kind) return &result;
    }
    return nullptr;
  }
  std::vector<CaseResult*> ofKind(CaseKind kind) {
    std::vector<CaseResult*> found;
    for (CaseResult& result : results_) {
      if (result.conformCase->kind == kind) found.push_back(&result);
    }
    return found;
  }
  void done() { ++done_; }
  int doneCount() const { return done_; }
  std::vector<CaseResult>& all() { return results_; }

 private:
  std::vector<CaseResult> results_;
  std::atomic<int> done_{0};
};

// Fails every case of `results` that a session could not run.
void failAll(const std::vector<CaseResult*>& results, const std::string& why) {
  for (CaseResult* result : results) result->note(Verdict::kFailed, why);
}

// The cases among `cases` that were selected (not null).
std::vector<CaseResult*> selected(std::initializer_list<CaseResult*> cases) {
  std::vector<CaseResult*> found;
  for (CaseResult* result : cases) {
    if (result != nullptr) found.push_back(result);
  }
  return found;
}

// Starts the station (when the suite owns it) and connects `count` clients
// one after another, so that its backlog holds them in this order: client 1
// is the first it accepts. Empty, with every one of `cases` failed, when
// that cannot be done.
std::vector<std::unique_ptr<Line>> openClients(Station& station, std::size_t count,
                                               Clock::time_point origin,
                                               const std::vector<CaseResult*>& cases,
                                               SocketAddress*& address) {
  std::vector<std::unique_ptr<Line>> lines;
  std::string error;
  address = station.address(error);
  if (address == nullptr || !station.start(error)) {
    failAll(cases, error);
    return lines;
  }
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<Line>(static_cast<int>(i) + 1, origin));
    if (!(i == 0 ? station.connect(*lines[i], address, error)
                 : lines[i]->connect(address, Clock::now() + 30s, false, error))) {
      failAll(cases, "client " + std::to_string(i + 1) + " cannot connect: " + error);
      station.kill();
      return {};
    }
  }
  return lines;
}

// The main session: its clients run the wire cases side by side, and its
// first rounds show the schedule.
class MainSession {
 public:
  MainSession(Station& station, Results& results, Clock::time_point origin)
      : station_(station), results_(results), origin_(origin), served_(origin) {}

  void run() {
    wire_ = results_.ofKind(CaseKind::kWire);
    CaseResult* idle = results_.find(CaseKind::kIdle);
    schedule_ = results_.ofKind(CaseKind::kSchedule);
    CaseResult* eleventh = results_.find(CaseKind::kEleventh);
    CaseResult* endReset = results_.find(CaseKind::kEndReset);
    const bool wantsTen = !schedule_.empty() || eleventh != nullptr;
    // One client a unit of work at most (see dealUnits), and the silent one.
    std::size_t lines = idle != nullptr ? 1 : 0;
    for (const CaseResult* result : wire_) {
      lines += result->conformCase->oneClient ? 1 : result->conformCase->steps.size();
    }
    if (wantsTen) lines = STATION_CAPACITY;
    lines = std::min<std::size_t>(std::max<std::size_t>(lines, 1), STATION_CAPACITY);
    if (wire_.empty() && idle == nullptr && !wantsTen && endReset == nullptr) return;
    window_ = schedule_.empty() ? 0 : 2 * lines + 1;
    replyTimeout_ = secondsToDuration((static_cast<double>(lines) + 2) * kPassSeconds + 10);

    std::vector<CaseResult*> everything = wire_;
    for (CaseResult* r : schedule_) everything.push_back(r);
    for (CaseResult* r : selected({idle, eleventh, endReset})) everything.push_back(r);
    SocketAddress* address = nullptr;
    lines_ = openClients(station_, lines, origin_, everything, address);
    if (lines_.empty()) return;
    std::vector<std::vector<Unit>> queues = dealUnits(lines, idle != nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lines; ++i) {
      CaseResult* silent = idle != nullptr && i + 1 == lines ? idle : nullptr;
      threads.emplace_back([this, i, silent, &queues] {
        runQueue(*lines_[i], queues[i], silent);
        if (silent == nullptr) ++finished_;
      });
    }
    std::unique_ptr<Line> extra;
    if (eleventh != nullptr) extra = runEleventh(address, *eleventh);
    for (std::thread& thread : threads) thread.join();
    judgeSchedule();

    if (extra) lines_.push_back(std::move(extra));
    if (endReset != nullptr) {
      for (auto& line : lines_) {
        line->logTo(&endReset->wireLog);
        std::string ignored;
        line->send(kCnxRqWire, ignored);
        line->reset();
      }
      station_.judgeEnd(*endReset, kEndOfRunOutput, {kEndOfRunError});
      results_.done();
    } else {
      // Leaving with resets ends the run at the station's next turn, not a
      // round later.
      for (auto& line : lines_) line->reset();
      station_.finish();
    }
  }

 private:
  // A piece of work for one client: every step of a case whose steps must
  // follow one another on one connection, or one step of any other case.
  struct Unit {
    CaseResult* result;
    std::vector<const CaseStep*> steps;
  };
  // When a case's units ran, and how many are still to come.
  struct Tracking {
    Clock::time_point first = Clock::time_point::max();
    Clock::time_point last = Clock::time_point::min();
    std::size_t unitsLeft = 0;
  };

  // The wire cases as units, dealt to the clients so that all finish about
  // together: a client's turn comes once a round, so the longest queue sets
  // the session's length. The silent client gets two turns less, so its
  // silence starts while the others still ask.
  std::vector<std::vector<Unit>> dealUnits(std::size_t lines, bool silentLast) {
    std::vector<Unit> units;
    for (CaseResult* result : wire_) {
      const std::vector<CaseStep>& steps = result->conformCase->steps;
      if (result->conformCase->oneClient) {
        Unit unit{result, {}};
        for (const CaseStep& step : steps) unit.steps.push_back(&step);
        units.push_back(unit);
      } else {
        for (const CaseStep& step : steps) units.push_back(Unit{result, {&step}});
      }
      tracking_[result].unitsLeft = result->conformCase->oneClient ? 1 : steps.size();
    }
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit& a, const Unit& b) { return a.steps.size() > b.steps.size(); });
    std::vector<std::vector<Unit>> queues(lines);
    std::vector<std::size_t> loads(lines, 0);
    if (silentLast) loads.back() = 2;
    for (const Unit& unit : units) {
      const std::size_t least =
          static_cast<std::size_t>(std::min_element(loads.begin(), loads.end()) - loads.begin());
      queues[least].push_back(unit);
      loads[least] += unit.steps.size();
    }
    return queues;
  }

  // Runs one client's units in order; then, for the silent client, watches
  // that nothing comes unasked.
  void runQueue(Line& line, const std::vector<Unit>& queue, CaseResult* silent) {
    CaseResult* previous = nullptr;
    bool lost = false;
    for (const Unit& unit : queue) {
      if (lost) {
        std::string log;
        CaseResult local;
        local.note(Verdict::kFailed, "not run: client " + std::to_string(line.number()) +
                                         " lost its connection in an earlier case");
        merge(*unit.result, local, Clock::now(), Clock::now());
        continue;
      }
      lost = !runUnit(line, unit, previous);
      previous = unit.result;
    }
    // Keeps the clients asking until the schedule's first rounds are seen.
    // Each asks at least once: a reply proves the station accepted it (a
    // client reset before that would fail the station's accept instead).
    const ConformCase fill{
        "", "", CaseKind::kWire, {CaseStep{CaseStep::Type::kExchange, kCnxRqWire, kCnxOkWire}}};
    CaseResult filler;
    filler.conformCase = &fill;
    bool asked = !queue.empty();
    while (!lost && ((window_ > 0 && served_.snapshot().size() < window_) || !asked)) {
      lost = !runUnit(line, Unit{&filler, {&fill.steps[0]}}, previous);
      previous = &filler;
      asked = true;
    }
    if (filler.verdict == Verdict::kFailed) {
      for (CaseResult* result : schedule_) {
        noteLocked(*result, Verdict::kFailed, "while the rounds were watched: " + filler.message);
      }
    }
    if (lost) return;
    if (silent != nullptr) {
      watchSilence(line, *silent);
      return;
    }
    // What came after the last reply belongs to the last case.
    const std::string unasked = line.takeUnasked();
    if (!unasked.empty() && previous != nullptr && previous != &filler) {
      noteLocked(*previous, Verdict::kFailed,
                 "bytes arrived after its last reply, with no request: " + escape(unasked));
    }
  }

  void noteLocked(CaseResult& result, Verdict level, const std::string& why) {
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    result.note(level, why);
  }

  // Folds what one unit found into its case.
  void merge(CaseResult& into, const CaseResult& from, Clock::time_point first,
             Clock::time_point last) {
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    if (from.verdict != Verdict::kOk) into.note(from.verdict, from.message);
    if (from.verdict == Verdict::kFailed && into.expected.empty() && into.received.empty()) {
      into.expected = from.expected;
      into.received = from.received;
    }
    into.wireLog = mergeLogs({into.wireLog, from.wireLog});
    const auto found = tracking_.find(&into);
    if (found == tracking_.end()) return;  // the filler
    Tracking& tracking = found->second;
    tracking.first = std::min(tracking.first, first);
    tracking.last = std::max(tracking.last, last);
    into.seconds = secondsBetween(tracking.first, tracking.last);
    if (--tracking.unitsLeft == 0) results_.done();
  }

  // One unit over `line`; false when the line is lost.
  bool runUnit(Line& line, const Unit& unit, CaseResult* previous) {
    CaseResult local;
    local.conformCase = unit.result->conformCase;
    line.logTo(&local.wireLog);
    const Clock::time_point start = Clock::now();
    bool ok = true;
    bool first = true;
    for (const CaseStep* step : unit.steps) {
      std::string error;
      if (step->type != CaseStep::Type::kReceive) {
        const std::string unasked = line.takeUnasked();
        if (!unasked.empty()) {
          const std::string why =
              "bytes arrived after its reply, with no request: " + escape(unasked);
          if (first && previous != nullptr) {
            noteLocked(*previous, Verdict::kFailed, why);
          } else {
            local.note(Verdict::kFailed, why);
          }
        }
        if (!line.send(step->send, error)) {
          local.note(Verdict::kFailed, error);
          ok = false;
          break;
        }
      }
      first = false;
      std::string message;
      const Line::Got got = line.receive(Clock::now() + replyTimeout_, message, error);
      if (got != Line::Got::kMessage) {
        local.note(Verdict::kFailed, error + " (request " + escape(step->send) + ")");
        local.expected = escape(step->expect);
        local.received = escape(message);
        ok = false;
        break;
      }
      served_.add(Clock::now(), line.number());
      if (step->type == CaseStep::Type::kAnyOneMessage) {
        local.note(Verdict::kInformational, "answered " + escape(step->send) + " with " +
                                                escape(message) + " (" +
                                                readableMessage(decodeMessage(message)) + ")");
      } else if (message != step->expect) {
        local.note(Verdict::kFailed, "the reply to " + escape(step->send) + " differs");
        if (local.expected.empty()) {
          local.expected = escape(step->expect);
          local.received = escape(message);
        }
      }
      if (!line.pendingEmpty()) {
        local.note(Verdict::kFailed, "bytes followed the reply to " + escape(step->send) + ": " +
                                         escape(line.takeUnasked()));
      }
    }
    line.logTo(nullptr);
    merge(*unit.result, local, start, Clock::now());
    return ok;
  }

  // The silent client: nothing may arrive while the others run, nor for a
  // whole round of turns after its last request.
  void watchSilence(Line& line, CaseResult& result) {
    line.logTo(&result.wireLog);
    const Clock::time_point quietFrom = Clock::now();
    line.note("silent from here");
    const Clock::duration round =
        secondsToDuration((static_cast<double>(lines_.size()) + 1) * kPassSeconds + 1);
    const std::size_t others = lines_.size() - 1;
    while (finished_ < others || Clock::now() < quietFrom + round) {
      std::string message, error;
      const Line::Got got = line.receive(Clock::now() + 200ms, message, error);
      if (got == Line::Got::kTimedOut && message.empty()) continue;
      noteLocked(result, Verdict::kFailed,
                 got == Line::Got::kMessage || !message.empty()
                     ? "received without a request: " + escape(message)
                     : error);
      break;
    }
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    result.seconds = secondsBetween(quietFrom, Clock::now());
    if (result.verdict == Verdict::kOk) {
      result.message = "nothing arrived in " + formatFixed(result.seconds, 0) + " s of silence";
    }
    results_.done();
  }

  // An eleventh client, once the ten are held and their first rounds seen.
  std::unique_ptr<Line> runEleventh(SocketAddress* address, CaseResult& result) {
    const std::size_t wait = std::max<std::size_t>(window_, lines_.size() + 1);
    auto line = std::make_unique<Line>(static_cast<int>(lines_.size()) + 1, origin_);
    line->logTo(&result.wireLog);
    std::string error;
    if (!served_.waitFor(wait, Clock::now() + replyTimeout_ * 3)) {
      result.note(Verdict::kFailed, "the ten clients were not all served");
    } else if (!line->connect(address, Clock::now() + 30s, false, error)) {
      result.note(Verdict::kInformational, "the connect failed: " + error);
    } else if (line->send(kCnxRqWire, error)) {
      const Clock::time_point start = Clock::now();
      std::string message;
      const Clock::duration watch = secondsToDuration((lines_.size() + 1) * kPassSeconds + 2);
      const Line::Got got = line->receive(start + watch, message, error);
      result.seconds = secondsBetween(start, Clock::now());
      const std::string after = formatFixed(result.seconds, 1) + " s";
      switch (got) {
        case Line::Got::kMessage:
          result.note(Verdict::kInformational, "answered " + escape(message) + " after " + after);
          break;
        case Line::Got::kClosed:
          result.note(Verdict::kInformational, "closed in order after " + after + ", unanswered");
          break;
        case Line::Got::kFailed:
          result.note(Verdict::kInformational, "turned away after " + after + ": " + error);
          break;
        case Line::Got::kTimedOut:
          result.note(Verdict::kInformational, "held without a reply for " + after);
          break;
      }
    } else {
      result.note(Verdict::kInformational, "could not send: " + error);
    }
    results_.done();
    return line;
  }

  // Judges the schedule cases from the first rounds of replies.
  void judgeSchedule() {
    if (schedule_.empty()) return;
    const std::size_t n = lines_.size();
    std::vector<ServedLog::Served> served = served_.snapshot();
    std::string seen, expected = "1 1";
    for (std::size_t i = 2; i <= n; ++i) expected += " " + std::to_string(i);
    for (std::size_t i = 1; i <= n; ++i) expected += " " + std::to_string(i);
    const std::size_t count = std::min(served.size(), window_);
    std::vector<double> gaps;  // gaps[i]: from reply i to reply i + 1
    for (std::size_t i = 0; i < count; ++i) {
      seen += (i == 0 ? "" : " ") + std::to_string(served[i].client);
      if (i > 0) gaps.push_back(served[i].at - served[i - 1].at);
    }
    std::string timeline;
    for (std::size_t i = 0; i < count; ++i) {
      timeline +=
          formatFixed(served[i].at, 3) + " client " + std::to_string(served[i].client) + "\n";
    }
    for (CaseResult* result : schedule_) {
      result->wireLog = timeline;
      result->seconds = count > 0 ? served[count - 1].at : 0;
      if (count < window_) {
        result->note(Verdict::kFailed, "only " + std::to_string(count) + " of the " +
                                           std::to_string(window_) +
                                           " replies of the first rounds came");
        continue;
      }
      switch (result->conformCase->rule) {
        case ScheduleRule::kFirstServed: {
          const double delay = served[0].at - secondsBetween(origin_, lines_[0]->connectedAt());
          if (served[0].client != 1) {
            result->note(Verdict::kFailed,
                         "the first reply went to client " + std::to_string(served[0].client));
          } else {
            judgeTime(
                *result,
                "the first reply came " + formatFixed(delay, 2) + " s after client 1 connected",
                delay <= kPauseSeconds ? 0 : delay - kPauseSeconds);
          }
          break;
        }
        case ScheduleRule::kOneAccept:
          // Passes 2 to n each accept one of the clients still waiting, so
          // their polls return at once. Judged on the mean, so one late
          // wake-up of this machine does not count twice.
          judgeTime(*result, meanPass(served, 1, n - 1, kPauseSeconds),
                    std::fabs((served[n - 1].at - served[0].at) / (n - 1) - kPauseSeconds));
          break;
        case ScheduleRule::kPassLength:
          judgeTime(
              *result, meanPass(served, n, count - 1, kPassSeconds),
              std::fabs((served[count - 1].at - served[n - 1].at) / (count - n) - kPassSeconds));
          break;
        case ScheduleRule::kTenInTurn:
          if (seen != expected) {
            result->note(Verdict::kFailed, "the clients were served out of turn");
            result->expected = expected;
            result->received = seen;
          }
          break;
        case ScheduleRule::kOneTurn: {
          // A pass holds 2 s of pauses: two replies closer than a quarter
          // of that came in one pass.
          const auto shortest = std::min_element(gaps.begin(), gaps.end());
          const std::size_t pass = static_cast<std::size_t>(shortest - gaps.begin()) + 2;
          const std::string what = "the closest replies came " + formatFixed(*shortest, 3) +
                                   " s apart, in pass " + std::to_string(pass);
          if (*shortest < kPauseSeconds / 4) {
            result->note(Verdict::kFailed, what);
          } else {
            result->message = what;
          }
          break;
        }
        case ScheduleRule::kNone:
          break;
      }
    }
  }

  // "passes FROM to TO took S s on average, where WANT s belong", for the
  // replies from..to that end them.
  static std::string meanPass(const std::vector<ServedLog::Served>& served, std::size_t from,
                              std::size_t to, double want) {
    const double mean = (served[to].at - served[from - 1].at) / static_cast<double>(to - from + 1);
    return "passes " + std::to_string(from + 1) + " to " + std::to_string(to + 1) + " took " +
           formatFixed(mean, 3) + " s on average, where " + formatFixed(want, 0) + " s belong";
  }

  static void judgeTime(CaseResult& result, const std::string& what, double off) {
    if (off > kLooseSeconds) {
      result.note(Verdict::kFailed, what);
    } else if (off > kTightSeconds) {
      result.note(Verdict::kNonStrict, what);
    } else {
      result.message = what;
    }
  }

  Station& station_;
  Results& results_;
  Clock::time_point origin_;
  ServedLog served_;
  std::vector<CaseResult*> wire_;
  std::vector<CaseResult*> schedule_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::size_t window_ = 0;
  Clock::duration replyTimeout_{};
  std::atomic<std::size_t> finished_{0};
  std::mutex resultsMutex_;  // the wire cases' results, which several clients fill
  std::map<CaseResult*, Tracking> tracking_;
};

// A fresh station and clients A, B and C connected at its start.
void runThreeClients(Station& station, Results& results, Clock::time_point origin) {
  CaseResult* order = results.find(CaseKind::kThreeClients);
  CaseResult* end = results.find(CaseKind::kEndResetIdle);
  if (order == nullptr && end == nullptr) return;
  CaseResult scratch;
  CaseResult& log = order != nullptr ? *order : scratch;
  SocketAddress* address = nullptr;
  std::vector<std::unique_ptr<Line>> lines =
      openClients(station, 3, origin, selected({order, end}), address);
  if (lines.empty()) return;
  std::string logs[3];  // one a client, as they log side by side
  for (int i = 0; i < 3; ++i) lines[i]->logTo(&logs[i]);
  const Clock::time_point start = Clock::now();
  // Each asks as often as it is served in the seven passes, so none has a
  // request pending at the end.
  const int asks[3] = {3, 2, 2};
  ServedLog served(origin);
  std::mutex resultMutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < asks[i]; ++k) {
        std::string wire = "S4CALLS75550001I1" + std::to_string(i) + "I1" + std::to_string(k);
        std::string reply = "S8ACCEPTEDS75550001I1" + std::to_string(i) + "I1" + std::to_string(k);
        std::string err, message;
        const bool ok = lines[i]->send(wire, err);
        Line::Got got =
            ok ? lines[i]->receive(Clock::now() + 60s, message, err) : Line::Got::kFailed;
        const std::lock_guard<std::mutex> lock(resultMutex);
        if (got != Line::Got::kMessage) {
          log.note(Verdict::kFailed, "client " + std::string(1, "ABC"[i]) + ": " + err);
          return;
        }
        served.add(Clock::now(), i);
        if (message != reply) {
          log.note(Verdict::kFailed, "a reply differs");
          log.expected = escape(reply);
          log.received = escape(message);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  log.wireLog += mergeLogs({logs[0], logs[1], logs[2]});
  std::string seen;
  for (const ServedLog::Served& s : served.snapshot()) seen += "ABC"[s.client];
  if (order != nullptr) {
    order->seconds = secondsBetween(start, Clock::now());
    if (seen != kThreeClientOrder) {
      order->note(Verdict::kFailed, "the clients were served out of turn");
      order->expected = kThreeClientOrder;
      order->received = seen;
    }
    results.done();
  }
  if (static_cast<int>(seen.size()) != kThreeClientReplies && end != nullptr) {
    end->note(Verdict::kFailed, "the three clients did not get their seven replies");
  }
  for (auto& line : lines) {
    if (end != nullptr) line->logTo(&end->wireLog);
    line->reset();
  }
  if (end != nullptr) {
    station.judgeEnd(*end, kEndOfRunOutput, {kEndOfRunError});
    results.done();
  } else {
    station.finish();
  }
}

// A fresh station and one client that half-closes, then closes.
void runHalfClose(Station& station, Results& results, Clock::time_point origin) {
  CaseResult* half = results.find(CaseKind::kHalfClose);
  CaseResult* end = results.find(CaseKind::kEndOrderly);
  if (half == nullptr && end == nullptr) return;
  CaseResult scratch;
  CaseResult& log = half != nullptr ? *half : scratch;
  SocketAddress* address = nullptr;
  std::vector<std::unique_ptr<Line>> lines =
      openClients(station, 1, origin, selected({half, end}), address);
  if (lines.empty()) return;
  Line& line = *lines[0];
  line.logTo(&log.wireLog);
  std::string error;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + 60s;
  std::string message;
  bool ok =
      line.send(kCnxRqWire, error) && line.receive(deadline, message, error) == Line::Got::kMessage;
  if (ok && message != kCnxOkWire) {
    log.note(Verdict::kFailed, "the reply to CNX RQ differs");
    log.expected = escape(kCnxOkWire);
    log.received = escape(message);
  }
  if (ok) {
    line.halfClose();
    for (int turn = 1; turn <= 2 && ok; ++turn) {
      ok = line.receive(Clock::now() + 60s, message, error) == Line::Got::kMessage;
      if (ok && message != kEmptyWire) {
        log.note(Verdict::kFailed, "turn " + std::to_string(turn) + " after the half-close");
        log.expected = escape(kEmptyWire);
        log.received = escape(message);
      }
    }
  }
  if (!ok) log.note(Verdict::kFailed, error);
  if (half != nullptr) {
    half->seconds = secondsBetween(start, Clock::now());
    results.done();
  }
  if (end != nullptr) {
    line.logTo(&end->wireLog);
    line.close();
    station.judgeEnd(*end, kEndOfRunOutput, {kEndOfRunError});
    results.done();
  } else {
    line.reset();
    station.finish();
  }
}

// A station started while something else listens on its port.
void runPortTaken(Station& station, Results& results, const Options& options) {
  CaseResult* result = results.find(CaseKind::kPortTaken);
  if (result == nullptr) return;
  const Clock::time_point start = Clock::now();
  SocketAddress* address = nullptr;
  const SocketHandle blocker = makeListenSocket();
  if (blocker == kInvalidSocket || makeAddress(address, nullptr, options.port) == -1 ||
      bindAndListen(blocker, address) == -1) {
    result->note(Verdict::kFailed, std::string("the suite cannot take the port itself: ") +
                                       socketErrorText(lastSocketError()));
  } else {
    std::string error;
    if (!station.start(error)) {
      result->note(Verdict::kFailed, error);
    } else {
      station.judgeEnd(*result, {}, {kPortTakenError});
    }
  }
  if (blocker != kInvalidSocket) closeSocket(blocker);
  result->seconds = secondsBetween(start, Clock::now());
  results.done();
}

}  // namespace

int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  const std::vector<const ConformCase*> selected = selectCases(conform.cases);
  const bool own = !conform.stationCommand.empty();
  if (selected.empty()) {
    std::fprintf(err, "handset: conform: no case matches '%s' (handset conform --list)\n",
                 conform.cases.c_str());
    return kExitUsage;
  }
  if (conform.list) {
    for (const ConformCase* c : selected) {
      writeOutput(out, idColumn(c->id) + " " +
                           (needsOwnStation(c->kind) ? "[--station-command] " : "") + c->title +
                           "\n");
    }
    return kExitOk;
  }
  std::vector<const ConformCase*> runnable;
  int left = 0;
  for (const ConformCase* c : selected) {
    if (own || !needsOwnStation(c->kind)) {
      runnable.push_back(c);
    } else {
      ++left;
    }
  }
  if (runnable.empty()) {
    std::fprintf(err, "handset: conform: every selected case needs --station-command\n");
    return kExitUsage;
  }
  if (!own) {
    std::fprintf(err,
                 "handset: conform: the station at %s:%d must be fresh, with no other client; "
                 "the suite holds up to %d connections and its departure at the end ends the "
                 "station's run, as any client's does%s\n",
                 options.host.c_str(), options.port, STATION_CAPACITY,
                 left > 0
                     ? (" (" + std::to_string(left) + (left == 1 ? " case needs" : " cases need") +
                        " --station-command, left out)")
                           .c_str()
                     : "");
  }
  const NetLibrary net;
  if (!net.started()) {
    std::fprintf(err, "handset: the socket library did not start\n");
    return kExitStation;
  }
  const Clock::time_point origin = Clock::now();
  Results results(runnable);
  std::atomic<bool> running{true};
  std::thread progress;
  if (showProgress(options, err)) {
    progress = std::thread([&] {
      Spinner spinner(err, true);
      const std::string total = std::to_string(runnable.size());
      while (running) {
        spinner.show(
            "conform, " + std::to_string(results.doneCount()) + " of " + total + " cases done",
            Clock::now() - origin);
        std::this_thread::sleep_for(kProgressTick);
      }
    });
  }
  {
    Station station(options, conform.stationCommand, origin);
    MainSession(station, results, origin).run();
  }
  {
    Station station(options, conform.stationCommand, origin);
    runThreeClients(station, results, origin);
  }
  {
    Station station(options, conform.stationCommand, origin);
    runHalfClose(station, results, origin);
  }
  {
    Station station(options, conform.stationCommand, origin);
    runPortTaken(station, results, options);
  }
  running = false;
  if (progress.joinable()) progress.join();
  const double seconds = secondsBetween(origin, Clock::now());
  std::vector<CaseResult>& all = results.all();
  if (options.json) {
    writeOutput(out, formatConformJson(all, seconds));
  } else {
    writeOutput(out, formatConformTable(all, seconds, conform.verbose));
  }
  bool failed = false;
  for (const CaseResult& result : all) failed = failed || result.verdict == Verdict::kFailed;
  if (!options.junitPath.empty()) {
    std::string error;
    if (!writeConformJunit(options.junitPath, all, seconds, error)) {
      std::fprintf(err, "handset: conform: %s\n", error.c_str());
      return kExitStation;
    }
  }
  return failed ? kExitStation : kExitOk;
}

}  // namespace basestation
