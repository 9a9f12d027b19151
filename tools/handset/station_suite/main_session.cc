#include "tools/handset/station_suite/main_session.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/station_suite/timeline.h"
#include "tools/handset/suite/timing.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

class MainSession {
 public:
  MainSession(StationProcess& station, Results& results, Clock::time_point origin,
              const MainPart& part, int firstClient)
      : station_(station),
        results_(results),
        origin_(origin),
        served_(origin),
        part_(part),
        firstClient_(firstClient) {}

  void run() {
    wire_ = part_.wire;
    CaseResult* idle = part_.silence ? results_.find(Observation::kSilence) : nullptr;
    if (part_.rounds) schedule_ = results_.observing(Observation::kFirstRounds);
    CaseResult* eleventh = part_.rounds ? results_.find(Observation::kEleventhClient) : nullptr;
    CaseResult* endReset = part_.rounds ? results_.find(Observation::kEndAfterPending) : nullptr;
    const bool wantsTen = !schedule_.empty() || eleventh != nullptr;
    if (wire_.empty() && idle == nullptr && !wantsTen && endReset == nullptr) return;
    const std::size_t lines = linesFor(idle, wantsTen);
    window_ = schedule_.empty() ? 0 : 2 * lines + 1;
    replyTimeout_ = secondsToDuration((static_cast<double>(lines) + 2) * kPassSeconds + 10);

    std::vector<CaseResult*> everything = wire_;
    for (CaseResult* r : schedule_) everything.push_back(r);
    for (CaseResult* r : selected({idle, eleventh, endReset})) everything.push_back(r);
    std::unique_ptr<ClientConnection> extra;
    if (!playClients(lines, idle, eleventh, everything, extra)) return;
    judgeFirstSession();
    if (extra) lines_.push_back(std::move(extra));
    endRun(endReset);
  }

 private:
  // How many clients the session needs: one a unit of work at most (see
  // dealUnits), and the silent one; all ten for the first rounds.
  std::size_t linesFor(const CaseResult* idle, bool wantsTen) const {
    std::size_t lines = idle != nullptr ? 1 : 0;
    for (const CaseResult* result : wire_) {
      const WireCheck& check = *stationCase(*result).wire();
      lines += check.oneClient ? 1 : check.steps.size();
    }
    if (wantsTen) lines = STATION_CAPACITY;
    return std::min<std::size_t>(std::max<std::size_t>(lines, 1), STATION_CAPACITY);
  }

  // Connects `lines` clients and runs each one's queue on a thread of its
  // own (the eleventh beside them, kept in `extra`), until every queue is
  // done. False, with `everything` decided, when the clients could not be
  // had.
  bool playClients(std::size_t lines, CaseResult* idle, CaseResult* eleventh,
                   const std::vector<CaseResult*>& everything,
                   std::unique_ptr<ClientConnection>& extra) {
    SocketAddress* address = nullptr;
    // Where the first rounds are judged, client 1 is alone until its first
    // reply; see connectOthers.
    const std::size_t first = window_ > 0 ? 1 : lines;
    othersConnected_ = first == lines;  // before any client's thread starts
    lines_ = openClients(station_, lines, origin_, everything, address, firstClient_, first);
    if (lines_.empty()) {
      results_.decide(everything);
      return false;
    }
    std::vector<std::vector<Unit>> queues = dealUnits(lines, idle != nullptr);
    std::vector<std::thread> threads;
    auto start = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        CaseResult* silent = idle != nullptr && i + 1 == lines ? idle : nullptr;
        threads.emplace_back([this, i, silent, &queues] {
          runQueue(*lines_[i], queues[i], silent);
          if (silent == nullptr) ++finished_;
          ++queuesDone_;
        });
      }
    };
    start(0, first);
    if (first < lines) {
      const std::optional<ConnectFailure> failure = connectOthers(address, first);
      if (failure) {
        for (std::thread& thread : threads) thread.join();
        applyFailure(*failure, everything);
        results_.decide(everything);
        return false;
      }
      start(first, lines);
    }
    if (eleventh != nullptr) extra = runEleventh(address, *eleventh);
    for (std::thread& thread : threads) thread.join();
    return true;
  }

  // Judges the schedule and decides the held cases; a station that
  // answered nothing ends the run (a running one) or the later sessions.
  void judgeFirstSession() {
    judgeSchedule();
    if (served_.size() == 0 && !station_.own() && closedUnanswered_) {
      station_.runError("the station at " + station_.where() +
                        " closed the connection before any reply: it was not fresh (a client "
                        "that left it ended its run) or it had ended; start a fresh station and "
                        "run the suite again");
    }
    results_.decide(held_);
    results_.decide(schedule_);
    if (served_.size() == 0 && station_.own()) {
      // Fresh stations of the same command would keep every later client
      // waiting just as long.
      station_.refuseLater(
          "the station answered no request in the first session: the "
          "sessions after it are not started");
    }
  }

  // Ends the station's run: every client resets, with a request pending
  // when `endReset` judges the end that follows.
  void endRun(CaseResult* endReset) {
    if (endReset != nullptr) {
      for (auto& line : lines_) {
        line->logTo(&endReset->wireLog);
        std::string ignored;
        line->send(kCnxRqWire, ignored);
        line->reset();
      }
      judgeEndOfRun(station_, *endReset);
      results_.done();
      results_.decide(*endReset);
    } else {
      // Leaving with resets ends the run at the station's next turn, not a
      // round later.
      for (auto& line : lines_) line->reset();
      station_.finish();
    }
  }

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
    // Units whose client has not yet finished its queue: until then, bytes
    // that come unasked on that client may still be the case's.
    std::size_t unsettled = 0;
  };

  // The wire cases as units, dealt to the clients so that all finish about
  // together: a client's turn comes once a round, so the longest queue sets
  // the session's length. The silent client gets two turns less, so its
  // silence starts while the others still ask.
  std::vector<std::vector<Unit>> dealUnits(std::size_t lines, bool silentLast) {
    std::vector<Unit> units;
    for (CaseResult* result : wire_) {
      const WireCheck& check = *stationCase(*result).wire();
      if (check.oneClient) {
        Unit unit{result, {}};
        for (const CaseStep& step : check.steps) unit.steps.push_back(&step);
        units.push_back(unit);
      } else {
        for (const CaseStep& step : check.steps) units.push_back(Unit{result, {&step}});
      }
      tracking_[result].unitsLeft = check.oneClient ? 1 : check.steps.size();
      tracking_[result].unsettled = tracking_[result].unitsLeft;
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
  void runQueue(ClientConnection& line, const std::vector<Unit>& queue, CaseResult* silent) {
    CaseResult* previous = nullptr;
    bool lost = false;
    std::string lostIn;  // the case whose steps lost the line
    const std::string client = "client " + std::to_string(line.number());
    for (const Unit& unit : queue) {
      if (lost) {
        CaseResult local;
        local.block(lostIn, client + " lost its connection in " + lostIn);
        merge(*unit.result, local, Clock::now(), Clock::now(), false);
        continue;
      }
      lost = !runUnit(line, unit, previous, silent);
      previous = unit.result;
      if (lost) lostIn = unit.result->suiteCase->id;
    }
    // Keeps the clients asking until the schedule's first rounds are seen.
    // Each asks at least once: a reply proves the station accepted it (a
    // client reset before that would fail the station's accept instead).
    const ConformCase fill = wireCase("", "", "", {exchange(kCnxRqWire, kCnxOkWire)});
    CaseResult filler;
    filler.suiteCase = &fill;
    bool asked = !queue.empty();
    while (!lost && ((window_ > 0 && served_.size() < window_) || !asked)) {
      lost = !runUnit(line, Unit{&filler, {&fill.wire()->steps[0]}}, previous, silent);
      previous = &filler;
      asked = true;
    }
    if (filler.verdict == Verdict::kFailed) {
      for (CaseResult* result : schedule_) {
        noteLocked(*result, Verdict::kFailed, "while the rounds were watched: " + filler.message);
      }
    }
    if (silent != nullptr && !lost && filler.verdict == Verdict::kFailed) {
      // Its silence is still watched: bytes then are a failure of their own.
      const std::lock_guard<std::mutex> lock(resultsMutex_);
      silent->block("", client + ", the silent one, was answered wrongly before its silence: " +
                            filler.message);
    }
    if (lost) {
      {
        const std::lock_guard<std::mutex> lock(resultsMutex_);
        lost_[line.number()] = lostIn;
      }
      settle(queue);
      if (silent != nullptr) {
        {
          const std::lock_guard<std::mutex> lock(resultsMutex_);
          silent->block(lostIn,
                        client + ", the silent one, lost its connection " +
                            (lostIn.empty() ? "while it asked for its turns: " + filler.message
                                            : "in " + lostIn));
          results_.done();
        }
        release({silent});
      }
      return;
    }
    if (silent != nullptr) {
      settle(queue);
      watchSilence(line, *silent);
      release({silent});
      return;
    }
    // What came after the last reply belongs to the last case.
    if (previous != nullptr && previous != &filler) {
      takeStray(line, *previous, "bytes arrived after its last reply, with no request: ");
    }
    settle(queue);
  }

  // The client of `queue` reads no more for its cases: each is decided once
  // every client that ran a unit of it is done.
  void settle(const std::vector<Unit>& queue) {
    std::vector<CaseResult*> settled;
    {
      const std::lock_guard<std::mutex> lock(resultsMutex_);
      for (const Unit& unit : queue) {
        if (--tracking_[unit.result].unsettled == 0) settled.push_back(unit.result);
      }
    }
    release(settled);
  }

  // Client 1's first reply tells where the station's pass is: the next
  // pass starts with its 2 s of pauses, so clients that connect now wait in
  // its backlog with their requests sent. Client 1 alone until then has its
  // two turns in a row to show, even when its first turn came before its
  // request (it connected while the station waited for a client, which
  // accepts and serves it at once). That reply is due within two passes; a
  // station that has not answered by then has the others wait beside it. A
  // failure kills a station the suite started, which ends client 1's
  // requests; a running station that can no longer be reached, or an
  // interrupt, ends them as well.
  std::optional<ConnectFailure> connectOthers(SocketAddress* address, std::size_t first) {
    served_.waitFor(1, Clock::now() + secondsToDuration(2 * kPassSeconds),
                    [this] { return queuesDone_ > 0; });
    std::optional<ConnectFailure> failure =
        connectClients(station_, lines_, first, lines_.size(), address);
    {
      const std::lock_guard<std::mutex> lock(heldMutex_);
      othersConnected_ = true;
    }
    return failure;
  }

  // Decides `cases`, unless the clients are not all connected yet (a
  // failure to connect them would still change them), or this is a running
  // station that answered nothing so far: it may be one that was not fresh,
  // an error of the run, which has no rows; they wait for the end of the
  // session then.
  void release(const std::vector<CaseResult*>& cases) {
    const std::lock_guard<std::mutex> lock(heldMutex_);
    if (!othersConnected_ || (served_.size() == 0 && !station_.own())) {
      held_.insert(held_.end(), cases.begin(), cases.end());
    } else {
      results_.decide(cases);
    }
  }

  // Bytes that arrived unasked since the line's last reply, with the lines
  // of the log that show them, go to `owner`, FAILED with `why` and the
  // bytes: never into the log of the next case on the line.
  void takeStray(ClientConnection& line, CaseResult& owner, const std::string& why) {
    WireLog logged;
    line.logTo(&logged);
    const std::string unasked = line.takeUnasked();
    line.logTo(nullptr);
    if (unasked.empty()) return;
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    owner.note(Verdict::kFailed, why + shownBytes(unasked));
    owner.wireLog = mergeLogs({owner.wireLog, logged});
  }

  void noteLocked(CaseResult& result, Verdict level, const std::string& why) {
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    result.note(level, why);
  }

  // Folds what one unit found into its case.
  // `ran`: false for a unit that was not run, whose times do not count.
  void merge(CaseResult& into, const CaseResult& from, Clock::time_point first,
             Clock::time_point last, bool ran) {
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    if (from.verdict == Verdict::kBlocked && into.verdict < Verdict::kBlocked) {
      into.blockedBy = from.blockedBy;
    }
    if (from.verdict != Verdict::kOk) into.note(from.verdict, from.message);
    if (from.verdict == Verdict::kFailed && into.expected.empty() && into.received.empty()) {
      into.differ(from.expected, from.received);
    }
    into.wireLog = mergeLogs({into.wireLog, from.wireLog});
    const auto found = tracking_.find(&into);
    if (found == tracking_.end()) return;  // the filler
    Tracking& tracking = found->second;
    if (ran) {
      tracking.first = std::min(tracking.first, first);
      tracking.last = std::max(tracking.last, last);
      into.seconds = secondsBetween(tracking.first, tracking.last);
    }
    if (--tracking.unitsLeft == 0) {
      into.observed = true;
      results_.done();
    }
  }

  // One unit over `line`; false when the line is lost. Unasked bytes before
  // its first request belong to the case before it on the line; before any
  // request at all, to the silent client's case when this is that client
  // (see takeStray).
  bool runUnit(ClientConnection& line, const Unit& unit, CaseResult* previous, CaseResult* silent) {
    CaseResult local;
    local.suiteCase = unit.result->suiteCase;
    line.logTo(&local.wireLog);  // the line's connect, the first time
    const std::string after = "bytes arrived after its reply, with no request: ";
    const std::string before = "bytes arrived before any request: ";
    if (unit.steps.front()->type != CaseStep::Type::kReceive) {
      takeStray(line,
                previous != nullptr ? *previous
                : silent != nullptr ? *silent
                                    : local,
                previous != nullptr ? after : before);
    }
    line.logTo(&local.wireLog);
    const Clock::time_point start = Clock::now();
    bool ok = true;
    bool first = true;
    for (const CaseStep* step : unit.steps) {
      std::string error;
      if (step->type != CaseStep::Type::kReceive) {
        if (!first) {
          const std::string unasked = line.takeUnasked();
          if (!unasked.empty()) local.note(Verdict::kFailed, after + shownBytes(unasked));
        }
        if (!line.send(step->send, error)) {
          local.note(Verdict::kFailed, error);
          ok = false;
          break;
        }
      }
      first = false;
      std::string message;
      bool left = false;
      const Got got = receiveReply(line, tracking_.count(unit.result) == 0, message, error, left);
      if (left) break;
      if (got == Got::kInterrupted) {
        local.block("", "the run was interrupted");
        ok = false;
        break;
      }
      if (got != Got::kMessage) {
        // Closed with nothing sent at all: a station at the end of its run.
        if ((got == Got::kClosed || got == Got::kFailed) && message.empty() &&
            line.capped().empty()) {
          closedUnanswered_ = true;
        }
        local.note(Verdict::kFailed, step->type == CaseStep::Type::kReceive
                                         ? error
                                         : error + " (request " + escape(step->send) + ")");
        local.differ(step->expect, message);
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
        if (local.expected.empty()) local.differ(step->expect, message);
      }
      if (!line.pendingEmpty()) {
        local.note(Verdict::kFailed, "bytes followed the reply to " + escape(step->send) + ": " +
                                         shownBytes(line.takeUnasked()));
      }
    }
    if (!line.capped().empty()) {
      // The cap ends the line: said first, before what the bytes looked like.
      local.message = line.capped() + (local.message.empty() ? "" : "; " + local.message);
      local.verdict = Verdict::kFailed;
      ok = false;
    }
    line.logTo(nullptr);
    merge(*unit.result, local, start, Clock::now(), true);
    return ok;
  }

  // Waits for the reply to a request. The reply to a filler, which only
  // keeps the client's turns taken, is not waited for once the first rounds
  // are complete (`left`): it would come a whole round later.
  Got receiveReply(ClientConnection& line, bool filler, std::string& message, std::string& error,
                   bool& left) {
    const Clock::time_point deadline = Clock::now() + replyTimeout_;
    for (;;) {
      const Got got = line.receive(
          filler ? std::min(deadline, Clock::now() + kPollSlice) : deadline, message, error);
      if (got != Got::kTimedOut || !filler || Clock::now() >= deadline) return got;
      if (window_ > 0 && served_.size() >= window_) {
        line.note("leaves its request: the first rounds are complete");
        left = true;
        return got;
      }
    }
  }

  // The silent client: nothing may arrive while the others run, nor for a
  // whole round of turns after its last request.
  void watchSilence(ClientConnection& line, CaseResult& result) {
    line.logTo(&result.wireLog);
    const Clock::time_point quietFrom = Clock::now();
    line.note("silent from here");
    const Clock::duration round =
        secondsToDuration((static_cast<double>(lines_.size()) + 1) * kPassSeconds + 1);
    const std::size_t others = lines_.size() - 1;
    Evidence seen;
    while (finished_ < others || Clock::now() < quietFrom + round) {
      std::string message, error;
      const Got got = line.receive(Clock::now() + kPollSlice, message, error);
      if (got == Got::kTimedOut && message.empty()) continue;
      if (got == Got::kInterrupted) {
        seen.silence.interrupted = true;
      } else if (got == Got::kMessage || !message.empty()) {
        seen.silence.received = message;
      } else {
        seen.silence.error = error;
      }
      break;
    }
    const std::lock_guard<std::mutex> lock(resultsMutex_);
    seen.silence.seconds = secondsBetween(quietFrom, Clock::now());
    judge(result, seen);
    results_.done();
  }

  // An eleventh client, once the ten are held and their first rounds seen.
  std::unique_ptr<ClientConnection> runEleventh(SocketAddress* address, CaseResult& result) {
    const std::size_t wait = std::max<std::size_t>(window_, lines_.size() + 1);
    auto line =
        std::make_unique<ClientConnection>(static_cast<int>(lines_.size()) + firstClient_, origin_);
    line->setStation(station_.number());
    line->logTo(&result.wireLog);
    Evidence seen;
    EleventhClient& client = seen.eleventh;
    client.tenServed = served_.waitFor(wait, Clock::now() + replyTimeout_ * 3,
                                       [this] { return queuesDone_ == lines_.size(); });
    client.tenGone = !client.tenServed && queuesDone_ == lines_.size();
    if (client.tenServed) {
      client.connected = station_.connectMore(*line, address, client.error);
    }
    if (client.connected) client.sent = line->send(kCnxRqWire, client.error);
    if (client.sent) {
      const Clock::time_point start = Clock::now();
      const Clock::duration watch = secondsToDuration((lines_.size() + 1) * kPassSeconds + 2);
      client.got = line->receive(start + watch, client.message, client.error);
      client.seconds = secondsBetween(start, Clock::now());
    }
    judge(result, seen);
    results_.done();
    release({&result});
    return line;
  }

  // Judges the schedule cases from the first rounds of replies.
  void judgeSchedule() {
    if (schedule_.empty()) return;
    std::vector<Served> served = served_.snapshot();
    served.resize(std::min(served.size(), window_));
    Evidence seen;
    seen.rounds.clients = lines_.size();
    seen.rounds.firstConnected = secondsBetween(origin_, lines_[0]->connectedAt());
    const WireLog timeline = timelineLog(served);
    const std::size_t count = served.size();
    seen.rounds.lost = lost_;
    std::string alive;  // says whose turns the cases were judged on
    if (!lost_.empty()) {
      std::vector<Served> live;
      for (const Served& s : served) {
        if (lost_.count(s.client) == 0) live.push_back(s);
      }
      served = live;
      alive = "; judged on the " + std::to_string(lines_.size() - lost_.size()) +
              " clients still alive:";
      for (const auto& [client, cause] : lost_) {
        alive += " client " + std::to_string(client) + " lost its connection " +
                 (cause.empty() ? "while it asked for its turns" : "in " + cause) + ",";
      }
      alive.pop_back();
    }
    for (CaseResult* result : schedule_) {
      result->wireLog = timeline;
      result->seconds = count > 0 ? served[count - 1].at : 0;
      if (count < window_) {
        failOrBlock(*result, "only " + std::to_string(count) + " of the " +
                                 std::to_string(window_) + " replies of the first rounds came");
        continue;
      }
      seen.rounds.served = served;
      if (served.size() < 3) {
        result->block(lost_.begin()->second, "too few clients still alive to judge" + alive);
        continue;
      }
      judge(*result, seen);
      if (!alive.empty() && result->verdict != Verdict::kBlocked) {
        result->message += (result->message.empty() ? alive.substr(2) : alive);
      }
    }
  }

  StationProcess& station_;
  Results& results_;
  Clock::time_point origin_;
  Timeline served_;
  MainPart part_;
  int firstClient_;
  std::vector<CaseResult*> wire_;
  std::vector<CaseResult*> schedule_;
  std::vector<std::unique_ptr<ClientConnection>> lines_;
  std::size_t window_ = 0;
  Clock::duration replyTimeout_{};
  bool othersConnected_ = false;               // under heldMutex_
  std::atomic<bool> closedUnanswered_{false};  // a client's connection closed, not timed out
  std::atomic<std::size_t> finished_{0};       // the clients other than the silent one
  std::atomic<std::size_t> queuesDone_{0};     // every client, once its queue ended
  std::mutex resultsMutex_;  // the wire cases' results, which several clients fill
  std::map<CaseResult*, Tracking> tracking_;
  std::map<int, std::string> lost_;  // client -> the case that lost it
  std::mutex heldMutex_;
  std::vector<CaseResult*> held_;  // decided, but their rows wait (see release)
};

}  // namespace

void runMainSession(StationProcess& station, Results& results, Clock::time_point origin) {
  const MainPart whole = wholeMainSession(results.wireCases(), true, true);
  MainSession(station, results, origin, whole, 1).run();
}

void runMainPart(StationProcess& station, Results& results, Clock::time_point origin,
                 const MainPart& part, int firstClient) {
  MainSession(station, results, origin, part, firstClient).run();
}

}  // namespace basestation
