#include "tools/handset/system/child_process.h"

#include <algorithm>

namespace basestation {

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
    if (left <= std::chrono::milliseconds::zero()) return ended();
    pause(std::min(left, kProcessWaitStep));
  }
}

}  // namespace basestation
