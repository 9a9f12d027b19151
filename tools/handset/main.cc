// handset: a command-line client of the base station. Parses the command
// line, then hands over to the command; exit statuses are in commands.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/command_line.h"
#include "tools/handset/commands.h"
#include "tools/handset/help_text.h"

int main(int argc, char** argv) {
  using namespace basestation;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseOutcome parsed = parseCommandLine(args);
  if (!parsed.invocation) {
    std::fprintf(stderr, "handset: %s\n%s\n", parsed.error.c_str(), kUsageLine);
    return kExitUsage;
  }
  const Invocation& invocation = *parsed.invocation;
  switch (invocation.mode) {
    case Mode::kHelp:
      std::fputs(helpText().c_str(), stdout);
      return kExitOk;
    case Mode::kVersion:
      std::printf("handset %s\n", HANDSET_VERSION);
      return kExitOk;
    case Mode::kDecode:
      return runDecode(invocation, stdout);
    case Mode::kEncode:
      return runEncode(invocation, stdout);
    case Mode::kLoad:
      return runLoad(invocation, stdout, stderr);
    case Mode::kExchange:
      break;
  }
  return runExchange(invocation, stdout, stderr);
}
