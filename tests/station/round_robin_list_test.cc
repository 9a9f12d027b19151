// RoundRobinList: the cursor's turn order and the fixed capacity.
#include "station/round_robin_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace basestation {
namespace {

TEST(RoundRobinList, CursorVisitsItemsInTurnAndWrapsAtTheEnd) {
  int items[4] = {0, 1, 2, 3};
  RoundRobinList<int> list(3);
  std::vector<int> visited;
  for (int pass = 0; pass < 7; ++pass) {
    if (pass < 4) {
      EXPECT_EQ(list.push(&items[pass]), pass < 3) << pass;  // the 4th is refused
    }
    visited.push_back(*list.current());
    list.advance();
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(list.count(), 3);
}

}  // namespace
}  // namespace basestation
