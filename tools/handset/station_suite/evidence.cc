/*
 * Turns how a run ended and its two output streams into one line of text.
 */
#include "tools/handset/station_suite/evidence.h"

#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  // The \n is added as two visible characters, so lines a and b give a\nb\n.
  for (const std::string& line : lines) text += escape(line) + "\\n";
  return text.empty() ? "(nothing)" : text;
}

}  // namespace

std::string describeRun(const std::string& how, const std::vector<std::string>& out,
                        const std::vector<std::string>& err) {
  return how + "; standard output " + joinLines(out) + "; standard error " + joinLines(err);
}

}  // namespace basestation
