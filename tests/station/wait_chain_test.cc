// The timeline of timed waits: back-to-back waits keep their designed total
// length whatever the lateness of each wake-up; anything else starts afresh.
#include "station/wait_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace basestation {
namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Wait {
  const char* what;
  std::int64_t begins;     // when the caller starts the wait
  std::int64_t duration;   // what it asks for
  std::int64_t dueAt;      // where the chain must put its end
  bool endsEarly = false;  // data arrived at `begins` + 1 ms
};

void runChain(const std::vector<Wait>& waits) {
  WaitChain chain;
  for (const Wait& wait : waits) {
    SCOPED_TRACE(wait.what);
    EXPECT_EQ(chain.due(wait.begins, wait.duration), wait.dueAt);
    if (wait.endsEarly) chain.endedEarly(wait.begins + 1 * kMs);
  }
}

TEST(WaitChain, PassesOfBackToBackWaitsKeepTheirLength) {
  // Each wake-up comes 0.4 ms late, and the caller works 0.05 ms after the
  // poll: every pass still ends 4000 ms after the one before.
  runChain({
      {"first pause", 0, 1000 * kMs, 1000 * kMs},
      {"second pause", 1000'400'000, 1000 * kMs, 2000 * kMs},
      {"wait for a client", 2000'400'000, 2000 * kMs, 4000 * kMs},
      {"next pass's first pause", 4000'450'000, 1000 * kMs, 5000 * kMs},
      {"its second pause", 5000'400'000, 1000 * kMs, 6000 * kMs},
      {"its wait", 6000'400'000, 2000 * kMs, 8000 * kMs},
  });
}

TEST(WaitChain, AnythingButADirectSuccessorStartsAfresh) {
  runChain({
      {"first wait", 0, 1000 * kMs, 1000 * kMs},
      // A long send between the waits: measured from now, not from the past.
      {"after 3 s of other work", 4000 * kMs, 1000 * kMs, 5000 * kMs},
      // Data arrived early: the next wait counts from when the poll ended.
      {"poll that ends early", 5000 * kMs, 2000 * kMs, 7000 * kMs, true},
      {"after the early end", 5001 * kMs + 100'000, 1000 * kMs, 6001 * kMs},
      // A clock reading before the due time (a wait cut short) starts afresh.
      {"before the last was due", 5500 * kMs, 1000 * kMs, 6500 * kMs},
  });
}

}  // namespace
}  // namespace basestation
