// handset: a command-line client of the base station. Parses the command
// line, runs the command its row names, then checks that its output was
// written; exit statuses are in cli/exit_status.h.
#include <cstdio>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "net/socket_ops.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/cli/exit_status.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/commands/help.h"
#include "tools/handset/output/output.h"

namespace {

using namespace basestation;

int run(const Invocation& invocation) {
  if (invocation.mode == Mode::kHelp) {
    writeOutput(stdout, helpText(invocation.helpFor));
    return kExitOk;
  }
  if (invocation.mode == Mode::kVersion) {
    writeOutput(stdout, std::string("handset ") + HANDSET_VERSION + "\n");
    return kExitOk;
  }
  return commandRow(commandTable(), invocation.mode).run(invocation, stdin, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any socket exists: a closed standard descriptor would otherwise go
  // to the first socket, and console text to the station.
  prepareProcess();
  if (reopenedOnNull(1)) markLost(stdout);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseOutcome parsed = parseCommandLine(commandTable(), args, isTerminal(stdin));
  if (!parsed.invocation) {
    printMessage(stderr, parsed.error + "\n" + usageLine(commandTable()));
    return kExitUsage;
  }
  int status = run(*parsed.invocation);
  // Lost output is a failure even when everything else went well, as with
  // the GNU tools; an interruption keeps its own status.
  std::string error;
  if (!finishOutput(stdout, error)) {
    printMessage(stderr, error);
    if (status != kExitInterrupted && status != kExitTerminated) status = kExitStation;
  }
  return status;
}
