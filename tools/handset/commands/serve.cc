// handset serve: the station's side of a script, played for every client
// that connects. The script is read whole and checked before listening.
#include <chrono>

#include "tools/handset/cli/script.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/report_path.h"
#include "tools/handset/serve/listener.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

int runServe(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::optional<std::vector<ServeStep>> steps;
  std::string name;
  {
    const ScriptSource script(invocation.scriptPath, in);
    name = script.name();
    if (script.file() == nullptr) {
      printMessage(err, script.openError());
      return kExitUsage;
    }
    steps = readStationScript(script.file(), name, err);
  }
  if (!steps) return kExitUsage;
  // A report that cannot be written is told before any client comes.
  std::string pathError;
  if (!invocation.options.junitPath.empty() &&
      !checkOutputPath(invocation.options.junitPath, pathError)) {
    printMessage(err, escape(pathError));
    return kExitUsage;
  }
  const std::vector<std::vector<ServeStep>> sections = connectionSections(*steps);

  const Clock::time_point start = Clock::now();
  ServeReport report(out, invocation.options.json, name, invocation.options.junitPath);
  int status;
  {
    const InterruptCatcher catcher;
    const TerminateCatcher termination;
    const ServeConfig config{invocation.listen, invocation.options.timeoutSeconds, name};
    status = serveClients(config, sections, report, err);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const bool interrupted = status == kExitInterrupted || status == kExitTerminated;
  if (!report.finish(seconds, err) && !interrupted) status = kExitStation;
  return status;
}

}  // namespace basestation
