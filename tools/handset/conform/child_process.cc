#include "tools/handset/conform/child_process.h"

#include <algorithm>

namespace basestation {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the close of the output is looked at.
constexpr auto kWaitStep = 20ms;

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& command, std::string& error,
                                                  const ChildEnvironment& extra) {
  return start(command, -1, error, extra);
}

bool ChildProcess::wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // The output closes when the process ends (or hands it on); an end is
    // seen also while a child of the process (a Wine server) still holds the
    // pipes open.
    if (ended() && outputClosed()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return ended();
    pause(std::min(left, kWaitStep));
  }
}

}  // namespace basestation
