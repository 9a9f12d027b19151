// handset serve: the station's side of a script, played for every client
// that connects. The script is read whole and checked before listening.
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/handset/commands/commands.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/serve/listener.h"

namespace basestation {

int runServe(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  const bool fromInput = invocation.scriptPath == "-";
  const std::string name = fromInput ? "(stdin)" : invocation.scriptPath;
  std::FILE* file = fromInput ? in : std::fopen(invocation.scriptPath.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(err, "handset: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return kExitUsage;
  }
  std::optional<std::vector<ServeStep>> steps = readStationScript(file, name, err);
  if (!fromInput) std::fclose(file);
  if (!steps) return kExitUsage;

  const auto start = std::chrono::steady_clock::now();
  ServeReport report(out, invocation.options.json, name, invocation.options.junitPath);
  int status;
  {
    const InterruptCatcher catcher;
    const TerminateCatcher termination;
    const ServeConfig config{invocation.serve.host, invocation.serve.port, invocation.serve.once,
                             invocation.options.timeoutSeconds, name};
    status = serveClients(config, *steps, report, err);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool interrupted = status == kExitInterrupted || status == kExitTerminated;
  if (!report.finish(seconds, err) && !interrupted) status = kExitStation;
  return status;
}

}  // namespace basestation
