// handset decode: wire texts read offline, one readable line (or JSON object)
// each.
#include <optional>
#include <string>

#include "tools/handset/cli/script.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/wire_check.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

// Texts from the command line go to decodeOne as given, while lines read from `in` are unescaped
// first. A malformed text is still decoded and printed; it only turns the exit status to
// kExitStation once the rest is done.
int runDecode(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  bool wellFormed = true;
  const auto decodeOne = [&](const std::string& wire) {
    if (invocation.options.json) {
      writeOutput(out, decodeJson(wire).str() + "\n");
    } else {
      writeOutput(out, decodeLine(wire) + "\n");
    }
    // Cleared here and never set again, so one malformed text among many decides the status,
    // whatever follows it.
    if (!inspectWire(wire).empty()) wellFormed = false;
  };
  if (!invocation.decodeInput) {
    for (const std::string& text : invocation.texts) decodeOne(text);
    return wellFormed ? kExitOk : kExitStation;
  }
  std::string line;
  for (int number = 1;; ++number) {
    const LineRead read = readLine(in, line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) {
      // The rest may never end (binary or endless input): stop here.
      printMessage(err, "decode: line " + std::to_string(number) + ": " + tooLongLine());
      return kExitStation;
    }
    // Input with CR LF line ends would otherwise carry the CR into the message. One CR at most is
    // dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    const std::optional<std::string> wire = unescape(line, error);
    // A bad escape costs its own line only: the error goes to `err`, nothing to `out`, and reading
    // goes on with the line numbers still in step.
    if (!wire) {
      printMessage(err, "decode: line " + std::to_string(number) + ": " + error);
      wellFormed = false;
      continue;
    }
    decodeOne(*wire);
    flushOutput(out);  // one answer per line typed
  }
  return wellFormed ? kExitOk : kExitStation;
}

}  // namespace basestation
