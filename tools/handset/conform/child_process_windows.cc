#include "tools/handset/conform/child_process.h"

namespace basestation {

// Not built for Windows yet: a tool that needs a station of its own there
// says so and runs against a running station instead.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::string&, std::string& error) {
  error =
      "starting a station is not available in the Windows build; start it yourself and "
      "give --host and --port";
  return nullptr;
}

}  // namespace basestation
