// schedule: the order and the timing of the station's passes, judged from the
// replies of the main session's first rounds (2n + 1 replies of n clients:
// the first client twice, then each in turn) and from three clients waiting
// at a fresh station's start.
#include <algorithm>
#include <cmath>

#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

namespace {

constexpr const char kThreeClientOrder[] = "AABCABC";

void judgeTime(CaseResult& result, const Pace& pace, const std::string& what, double off) {
  if (off > pace.loose()) {
    result.note(Verdict::kFailed, what);
  } else if (off > pace.tight()) {
    result.note(Verdict::kNonStrict, what);
  } else {
    result.message = what;
  }
}

// The client whose turn pass `pass` (from 0) of the first rounds is: 1, 1,
// 2, ..., n, then 1, ..., n again.
std::size_t turnOf(std::size_t pass, std::size_t n) {
  if (pass == 0) return 1;
  return pass <= n ? pass : (pass - n - 1) % n + 1;
}

// The pass of each reply, the lost clients' turns passing with no reply;
// when the replies came out of turn, their places.
std::vector<std::size_t> passesOf(const FirstRounds& rounds) {
  std::vector<std::size_t> passes;
  std::size_t pass = 0;
  for (const Served& s : rounds.served) {
    while (rounds.lost.count(static_cast<int>(turnOf(pass, rounds.clients))) != 0) ++pass;
    if (turnOf(pass, rounds.clients) != static_cast<std::size_t>(s.client)) break;
    passes.push_back(pass++);
  }
  if (passes.size() == rounds.served.size()) return passes;
  passes.clear();
  for (std::size_t i = 0; i < rounds.served.size(); ++i) passes.push_back(i);
  return passes;
}

// "passes FROM to TO took S s on average, where WANT s belong", over the
// passes from `first` to `last` (from 0) that each end with a reply and
// follow one that did. A lost client's turn is left out with the pass on
// each side of it: a station that still serves it spends a pass there, one
// that dropped it none, and neither may lengthen or shorten what is judged.
// Judged on the mean, so one late wake-up of this machine does not count
// twice. False when no such pass came.
bool judgeMeanPass(const Evidence& seen, std::size_t first, std::size_t last, double want,
                   CaseResult& result) {
  const FirstRounds& rounds = seen.rounds;
  const std::vector<std::size_t> passes = passesOf(rounds);
  const std::vector<Served>& served = rounds.served;
  double sum = 0;
  std::size_t count = 0, from = 0, to = 0, skipped = 0;
  for (std::size_t i = 1; i < passes.size(); ++i) {
    if (passes[i] < first || passes[i] > last) continue;
    if (passes[i] - passes[i - 1] != 1) {
      ++skipped;
      continue;
    }
    if (count == 0) from = passes[i];
    to = passes[i];
    sum += served[i].at - served[i - 1].at;
    ++count;
  }
  if (count == 0) return false;
  const double mean = sum / static_cast<double>(count);
  const std::string some =
      skipped == 0 ? "" : " (" + std::to_string(count) + " of them, next to no lost client's turn)";
  judgeTime(result, seen.pace,
            "passes " + std::to_string(from + 1) + " to " + std::to_string(to + 1) + some +
                " took " + formatFixed(mean, 3) + " s on average, where " + formatShortest(want) +
                " s belong",
            std::fabs(mean - want));
  return true;
}

void judgeFirstServed(const Evidence& seen, CaseResult& result) {
  const std::vector<Served>& served = seen.rounds.served;
  const double delay = served[0].at - seen.rounds.firstConnected;
  const auto lostFirst = seen.rounds.lost.find(1);
  if (lostFirst != seen.rounds.lost.end()) {
    result.block(lostFirst->second, "client 1, whose first reply it times, lost its connection");
  } else if (served[0].client != 1) {
    result.note(Verdict::kFailed,
                "the first reply went to client " + std::to_string(served[0].client));
  } else if (std::fabs(delay - seen.pace.pass()) <= seen.pace.loose()) {
    // A station waiting for a client accepts and serves it at once, maybe
    // before its request arrives; client 1, alone, is then answered a whole
    // pass later, as a station that serves a new client a pass late would.
    result.block("", "the first reply came " + formatFixed(delay, 2) +
                         " s after client 1 connected, a whole pass: it connected while the "
                         "station waited for a client, and its turn may have come before its "
                         "request arrived (a station that serves a new client a pass late looks "
                         "the same); start the suite before the station, which it waits for");
  } else {
    const double pause = seen.pace.pause();
    judgeTime(result, seen.pace,
              "the first reply came " + formatFixed(delay, 2) + " s after client 1 connected",
              delay <= pause ? 0 : delay - pause);
  }
}

void judgeOneAccept(const Evidence& seen, CaseResult& result) {
  // Passes 2 to n each accept one of the clients still waiting, so their
  // polls return at once.
  if (!judgeMeanPass(seen, 1, seen.rounds.clients - 1, seen.pace.pause(), result)) {
    result.block(seen.rounds.lost.empty() ? "" : seen.rounds.lost.begin()->second,
                 "fewer than two replies came in the passes that accept");
  }
}

void judgeTenInTurn(const Evidence& seen, CaseResult& result) {
  const std::size_t n = seen.rounds.clients;
  std::string expected, order;
  std::size_t listed = 0;
  for (std::size_t pass = 0; listed < seen.rounds.served.size(); ++pass) {
    const std::size_t client = turnOf(pass, n);
    if (seen.rounds.lost.count(static_cast<int>(client)) != 0) continue;
    expected += (expected.empty() ? "" : " ") + std::to_string(client);
    ++listed;
  }
  for (const Served& s : seen.rounds.served) {
    order += (order.empty() ? "" : " ") + std::to_string(s.client);
  }
  if (order != expected) {
    result.note(Verdict::kFailed, "the clients were served out of turn");
    result.expected = expected;
    result.received = order;
    result.described = true;
  }
}

void judgePassLength(const Evidence& seen, CaseResult& result) {
  if (!judgeMeanPass(seen, seen.rounds.clients, static_cast<std::size_t>(-1), seen.pace.pass(),
                     result)) {
    result.block(seen.rounds.lost.empty() ? "" : seen.rounds.lost.begin()->second,
                 "fewer than two replies came after the passes that accept");
  }
}

void judgeOneTurn(const Evidence& seen, CaseResult& result) {
  // A pass holds 2 s of pauses: two replies closer than a quarter of that
  // came in one pass. Scaled with no floor: a floor would raise the bar, and
  // a late wake-up shortens the gap after it; at the least pace a gap still
  // has 0.15 s of it to lose.
  const std::vector<Served>& served = seen.rounds.served;
  std::size_t pass = 0;
  double shortest = 0;
  for (std::size_t i = 1; i < served.size(); ++i) {
    const double gap = served[i].at - served[i - 1].at;
    if (pass == 0 || gap < shortest) {
      shortest = gap;
      pass = i + 1;
    }
  }
  const std::string what = "the closest replies came " + formatFixed(shortest, 3) +
                           " s apart, in pass " + std::to_string(pass);
  if (shortest < seen.pace.pause() / 4) {
    result.note(Verdict::kFailed, what);
  } else {
    result.message = what;
  }
}

void judgeThreeClients(const Evidence& seen, CaseResult& result) {
  if (seen.order != kThreeClientOrder) {
    result.note(Verdict::kFailed, "the clients were served out of turn");
    result.expected = kThreeClientOrder;
    result.received = seen.order;
    result.described = true;
  }
}

}  // namespace

std::vector<ConformCase> scheduleGroup() {
  return {
      judgedCase("schedule.first-served", "schedule-first-served",
                 "The first client is served in the pass that accepts it (within the 2 s pause)",
                 Observation::kFirstRounds, judgeFirstServed),
      judgedCase("schedule.one-accept-a-pass", "schedule-one-accept",
                 "One accept a pass: while clients wait, each pass accepts one and ends after its "
                 "2 s pause",
                 Observation::kFirstRounds, judgeOneAccept),
      judgedCase("schedule.ten-in-turn", "schedule-in-turn",
                 "Ten clients served in turn: 1, 1, 2, ..., 10, 1, 2, ..., 10",
                 Observation::kFirstRounds, judgeTenInTurn),
      judgedCase("schedule.pass-length", "schedule-pass", "A pass without a new client lasts 4 s",
                 Observation::kFirstRounds, judgePassLength),
      judgedCase("schedule.one-turn-a-pass", "schedule-one-turn",
                 "One client served a pass: replies at least 2 s apart", Observation::kFirstRounds,
                 judgeOneTurn),
      judgedCase("schedule.three-clients", "schedule-in-turn",
                 "Three clients waiting at the start are served A, A, B, C, A, B, C",
                 Observation::kThreeClients, judgeThreeClients),
  };
}

}  // namespace basestation
