#include "tools/handset/system/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

namespace basestation {
namespace {

using namespace std::chrono_literals;

// Commands both shells (sh and cmd) read alike, and what they leave.
struct Command {
  const char* name;
  const char* line;
  int status;
  const char* out;
  const char* err;
};

void PrintTo(const Command& command, std::ostream* out) {
  *out << command.name;
}

// A program's output with Windows line ends folded, as the suite reads it.
std::string folded(std::string text) {
  std::string::size_type at;
  while ((at = text.find("\r\n")) != std::string::npos) text.erase(at, 1);
  return text;
}

class ChildProcessTest : public ::testing::TestWithParam<Command> {};

// The status and both streams of a command that ends by itself, all seen
// once wait() says it ended, and nothing of its group left running.
TEST_P(ChildProcessTest, EndsWithItsStatusAndOutput) {
  const Command& command = GetParam();
  std::string error;
  const std::unique_ptr<ChildProcess> child = ChildProcess::start(command.line, error);
  ASSERT_NE(child, nullptr) << error;
  // A bound for a loaded machine (Wine starts a shell slowly), not a pause.
  ASSERT_TRUE(child->wait(60s));
  EXPECT_TRUE(child->ended());
  EXPECT_FALSE(child->running());
  EXPECT_EQ(child->exitStatus(), command.status);
  EXPECT_EQ(child->signal(), 0);
  EXPECT_EQ(folded(child->standardOutput()), command.out);
  EXPECT_EQ(folded(child->standardError()), command.err);
  EXPECT_TRUE(child->stop(0ms));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ChildProcessTest,
    ::testing::Values(Command{"exit_zero", "exit 0", 0, "", ""},
                      Command{"exit_status", "exit 3", 3, "", ""},
                      Command{"standard_output", "echo hello", 0, "hello\n", ""},
                      Command{"standard_error", "echo oops>&2", 0, "", "oops\n"},
                      Command{"both_then_status", "echo one&& echo two>&2&& exit 7", 7, "one\n",
                              "two\n"}),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

// A command that is no program is reported by the shell, not by start().
// The variables given are in the child's environment: each shell expands
// its own way of naming one and leaves the other's as written.
TEST(ChildProcess, GivenVariablesAreInItsEnvironment) {
  std::string error;
  const std::unique_ptr<ChildProcess> child = ChildProcess::start(
      "echo [$HANDSET_TEST_PORT%HANDSET_TEST_PORT%]", error, {{"HANDSET_TEST_PORT", "4321"}});
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(child->wait(60s));
  const std::string out = folded(child->standardOutput());
  EXPECT_TRUE(out == "[4321%HANDSET_TEST_PORT%]\n" || out == "[$HANDSET_TEST_PORT4321]\n") << out;
}

TEST(ChildProcess, UnknownProgramEndsWithTheShellsWords) {
  std::string error;
  const std::unique_ptr<ChildProcess> child =
      ChildProcess::start("handset-no-such-program-here", error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(child->wait(60s));
  EXPECT_NE(child->exitStatus(), 0);
  EXPECT_NE(child->standardError(), "");
}

}  // namespace
}  // namespace basestation
