#include "tools/handset/station_suite/main_wire.h"

#include <algorithm>

#include "protocol/station_constants.h"
#include "tools/handset/station_suite/main_watches.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

std::size_t WirePlay::clientsFor(bool silent, bool wantsTen) const {
  std::size_t lines = silent ? 1 : 0;
  for (const CaseResult* result : wire_) {
    const WireCheck& check = *stationCase(*result).wire();
    lines += check.oneClient ? 1 : check.steps.size();
  }
  if (wantsTen) lines = STATION_CAPACITY;
  return std::min<std::size_t>(std::max<std::size_t>(lines, 1), STATION_CAPACITY);
}

// Every wire case as its units, longest first; each case's tracking counts
// them.
std::vector<WireUnit> WirePlay::units() {
  std::vector<WireUnit> units;
  for (CaseResult* result : wire_) {
    const WireCheck& check = *stationCase(*result).wire();
    if (check.oneClient) {
      WireUnit unit{result, {}};
      for (const CaseStep& step : check.steps) unit.steps.push_back(&step);
      units.push_back(unit);
    } else {
      for (const CaseStep& step : check.steps) units.push_back(WireUnit{result, {&step}});
    }
    tracking_[result].unitsLeft = check.oneClient ? 1 : check.steps.size();
    tracking_[result].unsettled = tracking_[result].unitsLeft;
  }
  std::stable_sort(units.begin(), units.end(), [](const WireUnit& a, const WireUnit& b) {
    return a.steps.size() > b.steps.size();
  });
  return units;
}

std::vector<WireQueue> WirePlay::deal(std::size_t lines, bool silentLast) {
  std::vector<WireQueue> queues(lines);
  std::vector<std::size_t> loads(lines, 0);
  if (silentLast) loads.back() = 2;
  for (const WireUnit& unit : units()) {
    const std::size_t least =
        static_cast<std::size_t>(std::min_element(loads.begin(), loads.end()) - loads.begin());
    queues[least].push_back(unit);
    loads[least] += unit.steps.size();
  }
  return queues;
}

void WirePlay::runQueue(ClientConnection& line, const WireQueue& queue, CaseResult* silent) {
  QueueRun run{line, silent, "client " + std::to_string(line.number()), nullptr, false, ""};
  runUnits(run, queue);
  const ConformCase fill = wireCase("", "", "", {exchange(kCnxRqWire, kCnxOkWire)});
  CaseResult filler;
  filler.suiteCase = &fill;
  keepAsking(run, fill, filler, !queue.empty());
  noteFillerFailure(run, filler);
  if (run.lost) {
    endLost(run, queue, filler);
    return;
  }
  if (silent != nullptr) {
    settle(queue);
    watchSilence(stage_, line, *silent);
    stage_.release({silent});
    return;
  }
  // What came after the last reply belongs to the last case.
  if (run.previous != nullptr && run.previous != &filler) {
    takeStray(stage_, line, *run.previous, "bytes arrived after its last reply, with no request: ");
  }
  settle(queue);
}

// The queue's units in order; once the line is lost, the units left are
// blocked by the case that lost it.
void WirePlay::runUnits(QueueRun& run, const WireQueue& queue) {
  for (const WireUnit& unit : queue) {
    if (run.lost) {
      CaseResult local;
      local.block(run.lostIn, run.client + " lost its connection in " + run.lostIn);
      merge(*unit.result, local, Clock::now(), Clock::now(), false);
      continue;
    }
    run.lost = !runUnit(run.line, unit, run.previous, run.silent);
    run.previous = unit.result;
    if (run.lost) run.lostIn = unit.result->suiteCase->id;
  }
}

// Keeps the client asking until the schedule's first rounds are seen. Each
// asks at least once: a reply proves the station accepted it (a client reset
// before that would fail the station's accept instead).
void WirePlay::keepAsking(QueueRun& run, const ConformCase& fill, CaseResult& filler, bool asked) {
  while (!run.lost && ((stage_.window > 0 && stage_.served.size() < stage_.window) || !asked)) {
    run.lost =
        !runUnit(run.line, WireUnit{&filler, {&fill.wire()->steps[0]}}, run.previous, run.silent);
    run.previous = &filler;
    asked = true;
  }
}

// A wrong reply to a filler shows in the schedule's cases, and in the
// silent client's.
void WirePlay::noteFillerFailure(const QueueRun& run, const CaseResult& filler) {
  if (filler.verdict != Verdict::kFailed) return;
  for (CaseResult* result : stage_.schedule) {
    noteLocked(*result, Verdict::kFailed, "while the rounds were watched: " + filler.message);
  }
  if (run.silent != nullptr && !run.lost) {
    // Its silence is still watched: bytes then are a failure of their own.
    const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
    run.silent->block("", run.client +
                              ", the silent one, was answered wrongly before its "
                              "silence: " +
                              filler.message);
  }
}

// The client lost its line: the schedule learns whose, and the silent
// client's case is blocked by it.
void WirePlay::endLost(const QueueRun& run, const WireQueue& queue, const CaseResult& filler) {
  {
    const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
    stage_.lost[run.line.number()] = run.lostIn;
  }
  settle(queue);
  if (run.silent == nullptr) return;
  {
    const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
    run.silent->block(run.lostIn,
                      run.client + ", the silent one, lost its connection " +
                          (run.lostIn.empty() ? "while it asked for its turns: " + filler.message
                                              : "in " + run.lostIn));
    stage_.results.done();
  }
  stage_.release({run.silent});
}

// The client of `queue` reads no more for its cases: each is decided once
// every client that ran a unit of it is done.
void WirePlay::settle(const WireQueue& queue) {
  std::vector<CaseResult*> settled;
  {
    const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
    for (const WireUnit& unit : queue) {
      if (--tracking_[unit.result].unsettled == 0) settled.push_back(unit.result);
    }
  }
  stage_.release(settled);
}

void WirePlay::noteLocked(CaseResult& result, Verdict level, const std::string& why) {
  const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
  result.note(level, why);
}

// Folds what one unit found into its case.
// `ran`: false for a unit that was not run, whose times do not count.
void WirePlay::merge(CaseResult& into, const CaseResult& from, Clock::time_point first,
                     Clock::time_point last, bool ran) {
  const std::lock_guard<std::mutex> lock(stage_.resultsMutex);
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
    stage_.results.done();
  }
}

// One unit over `line`, folded into its case; false when the line is lost.
bool WirePlay::runUnit(ClientConnection& line, const WireUnit& unit, CaseResult* previous,
                       CaseResult* silent) {
  const UnitRun run =
      playUnit(stage_, line, unit, previous, silent, tracking_.count(unit.result) == 0);
  merge(*unit.result, run.found, run.start, Clock::now(), true);
  return run.ok;
}

}  // namespace basestation
