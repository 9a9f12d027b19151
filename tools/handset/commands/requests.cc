// handset's default command: the requests of the command line, one after
// another over one connection.
#include <string>

#include "tools/handset/commands/commands.h"
#include "tools/handset/link/station_run.h"

namespace basestation {

int runRequests(const Invocation& invocation, std::FILE*, std::FILE* out, std::FILE* err) {
  StationRun run(invocation.options, "command line", "handset (requests on the command line)", out,
                 err);
  run.open();
  int number = 0;
  for (const Request& request : invocation.requests) {
    run.send(request, 0, request.label, std::to_string(++number) + ": " + request.words);
  }
  return exitStatus(run.finish());
}

}  // namespace basestation
