#include "tools/handset/station_suite/reproduce.h"

#include "protocol/station_constants.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// `text` as one word of a POSIX shell: as it is when every byte is safe
// there, otherwise in single quotes.
std::string shellWord(const std::string& text) {
  constexpr char kSafe[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/=@+%";
  if (!text.empty() && text.find_first_not_of(kSafe) == std::string::npos) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

std::string reproduceCommand(const ConformCase& c, const std::string& host, int port) {
  const WireCheck* wire = c.wire();
  if (wire == nullptr) return "";
  std::string command = "handset";
  if (host != kDefaultHost) command += " --host " + shellWord(escape(host));
  if (port != STATION_PORT) command += " --port " + std::to_string(port);
  command += " --no-reconnect";
  for (const CaseStep& step : wire->steps) {
    if (step.type == CaseStep::Type::kReceive) return "";  // a request cannot ask for nothing
    command += std::string(" ") + kRawWord + " " + shellWord(wireWord(step.send));
    if (step.type == CaseStep::Type::kExchange) {
      command += " --expect " + shellWord(std::string(kRawWord) + " " + wireWord(step.expect));
    }
  }
  return command;
}

}  // namespace basestation
