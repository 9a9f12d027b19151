// What a command leaves behind on Linux: processes in a session of their
// own, orphaned by a double fork or left in the background, each deaf to
// SIGTERM, are counted when the command has ended and ended with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tools/handset/system/child_process.h"
#include "tools/handset/system/clock.h"

namespace basestation {
namespace {

using namespace std::chrono_literals;

// A bound on a loaded machine, not a pause: what is waited for comes sooner.
constexpr auto kBound = 30s;

// The leftover: prints its id, then sleeps deaf to SIGTERM.
constexpr char kStubborn[] = "sh -c 'trap \"\" TERM; echo $$; exec sleep 600'";

struct Escape {
  const char* name;
  std::string line;
};

void PrintTo(const Escape& escape, std::ostream* out) {
  *out << escape.name;
}

class LeftBehindTest : public ::testing::TestWithParam<Escape> {};

bool waitFor(const std::function<bool()>& condition) {
  const Clock::time_point deadline = Clock::now() + kBound;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST_P(LeftBehindTest, IsCountedAndEnded) {
  std::string error;
  const std::unique_ptr<ChildProcess> child = ChildProcess::start(GetParam().line, error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(waitFor([&] { return child->ended() && !child->standardOutput().empty(); }));
  EXPECT_EQ(child->exitStatus(), 0);
  const pid_t leftover = std::stoi(child->standardOutput());
  EXPECT_TRUE(child->running());
  EXPECT_EQ(child->leftBehind(), 0);  // counted when it is stopped
  EXPECT_TRUE(child->stop(100ms));
  EXPECT_EQ(child->leftBehind(), 1);
  EXPECT_FALSE(child->running());
  // Ended and reaped: not even a zombie is left.
  EXPECT_EQ(::kill(leftover, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, LeftBehindTest,
    ::testing::Values(Escape{"session", std::string("setsid ") + kStubborn + " &"},
                      Escape{"double_fork", std::string("(") + kStubborn + " &)"},
                      Escape{"background", std::string(kStubborn) + " &"}),
    [](const ::testing::TestParamInfo<Escape>& info) { return info.param.name; });

// A process the command left that ends by itself ends the run of the
// command: nothing to stop, nothing counted.
TEST(ChildProcessPosix, EndsOnceItsLastProcessHasEnded) {
  std::string error;
  const std::unique_ptr<ChildProcess> child = ChildProcess::start("sleep 0.2 &", error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_TRUE(waitFor([&] { return !child->running(); }));
  EXPECT_TRUE(child->ended());
  EXPECT_TRUE(child->stop(0ms));
  EXPECT_EQ(child->leftBehind(), 0);
}

}  // namespace
}  // namespace basestation
