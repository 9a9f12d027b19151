// handset encode: the wire text of one message, offline.
#include "tools/handset/commands/commands.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

int runEncode(const Invocation& invocation, std::FILE*, std::FILE* out, std::FILE*) {
  writeOutput(out, escape(invocation.requests.front().wire) + "\n");
  return kExitOk;
}

}  // namespace basestation
