// schedule: the order and the timing of the station's passes, judged from the
// replies of the main session's first rounds (2n + 1 replies of n clients:
// the first client twice, then each in turn) and from three clients waiting
// at a fresh station's start.
#include <algorithm>
#include <cmath>

#include "tools/handset/conform/cases/groups.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/wire/numbers.h"

namespace basestation {

namespace {

constexpr const char kThreeClientOrder[] = "AABCABC";

void judgeTime(CaseResult& result, const std::string& what, double off) {
  if (off > kLooseSeconds) {
    result.note(Verdict::kFailed, what);
  } else if (off > kTightSeconds) {
    result.note(Verdict::kNonStrict, what);
  } else {
    result.message = what;
  }
}

// "passes FROM to TO took S s on average, where WANT s belong", for the
// replies from..to that end them.
std::string meanPass(const std::vector<Served>& served, std::size_t from, std::size_t to,
                     double want) {
  const double mean = (served[to].at - served[from - 1].at) / static_cast<double>(to - from + 1);
  return "passes " + std::to_string(from + 1) + " to " + std::to_string(to + 1) + " took " +
         formatFixed(mean, 3) + " s on average, where " + formatFixed(want, 0) + " s belong";
}

void judgeFirstServed(const Evidence& seen, CaseResult& result) {
  const std::vector<Served>& served = seen.rounds.served;
  const double delay = served[0].at - seen.rounds.firstConnected;
  if (served[0].client != 1) {
    result.note(Verdict::kFailed,
                "the first reply went to client " + std::to_string(served[0].client));
  } else {
    judgeTime(result,
              "the first reply came " + formatFixed(delay, 2) + " s after client 1 connected",
              delay <= kPauseSeconds ? 0 : delay - kPauseSeconds);
  }
}

void judgeOneAccept(const Evidence& seen, CaseResult& result) {
  // Passes 2 to n each accept one of the clients still waiting, so their
  // polls return at once. Judged on the mean, so one late wake-up of this
  // machine does not count twice.
  const std::vector<Served>& served = seen.rounds.served;
  const std::size_t n = seen.rounds.clients;
  judgeTime(result, meanPass(served, 1, n - 1, kPauseSeconds),
            std::fabs((served[n - 1].at - served[0].at) / (n - 1) - kPauseSeconds));
}

void judgeTenInTurn(const Evidence& seen, CaseResult& result) {
  const std::size_t n = seen.rounds.clients;
  std::string expected = "1 1";
  for (std::size_t i = 2; i <= n; ++i) expected += " " + std::to_string(i);
  for (std::size_t i = 1; i <= n; ++i) expected += " " + std::to_string(i);
  std::string order;
  for (const Served& s : seen.rounds.served) {
    order += (order.empty() ? "" : " ") + std::to_string(s.client);
  }
  if (order != expected) {
    result.note(Verdict::kFailed, "the clients were served out of turn");
    result.expected = expected;
    result.received = order;
  }
}

void judgePassLength(const Evidence& seen, CaseResult& result) {
  const std::vector<Served>& served = seen.rounds.served;
  const std::size_t n = seen.rounds.clients, count = served.size();
  judgeTime(result, meanPass(served, n, count - 1, kPassSeconds),
            std::fabs((served[count - 1].at - served[n - 1].at) / (count - n) - kPassSeconds));
}

void judgeOneTurn(const Evidence& seen, CaseResult& result) {
  // A pass holds 2 s of pauses: two replies closer than a quarter of that
  // came in one pass.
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
  if (shortest < kPauseSeconds / 4) {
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
  }
}

}  // namespace

std::vector<ConformCase> scheduleGroup() {
  return {
      judgedCase("schedule.first-served",
                 "The first client is served in the pass that accepts it (within the 2 s pause)",
                 Observation::kFirstRounds, judgeFirstServed),
      judgedCase("schedule.one-accept-a-pass",
                 "One accept a pass: while clients wait, each pass accepts one and ends after its "
                 "2 s pause",
                 Observation::kFirstRounds, judgeOneAccept),
      judgedCase("schedule.ten-in-turn",
                 "Ten clients served in turn: 1, 1, 2, ..., 10, 1, 2, ..., 10",
                 Observation::kFirstRounds, judgeTenInTurn),
      judgedCase("schedule.pass-length", "A pass without a new client lasts 4 s",
                 Observation::kFirstRounds, judgePassLength),
      judgedCase("schedule.one-turn-a-pass", "One client served a pass: replies at least 2 s apart",
                 Observation::kFirstRounds, judgeOneTurn),
      judgedCase("schedule.three-clients",
                 "Three clients waiting at the start are served A, A, B, C, A, B, C",
                 Observation::kThreeClients, judgeThreeClients),
  };
}

}  // namespace basestation
