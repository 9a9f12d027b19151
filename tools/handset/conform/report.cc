/*
 * Builds the text of a run's reports as strings and leaves the printing to the caller. The table
 * and the JSON are each made of rows followed by an ending, and the endings can be had separately,
 * so a run that has already printed its rows can add just the rest. Both endings take their counts
 * from the same tally. The command that reproduces a failed case is built here too, from the steps
 * of the case.
 */
#include "tools/handset/conform/report.h"

#include <cstdio>

#include "protocol/station_constants.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/output/json.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// `text` as one word of a POSIX shell: as it is when every byte is safe
// there, otherwise in single quotes.
std::string shellWord(const std::string& text) {
  constexpr char kSafe[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/=@+%";
  // The empty string has no unsafe byte, but unquoted it would vanish from the command line, so it
  // falls through and becomes ''.
  if (!text.empty() && text.find_first_not_of(kSafe) == std::string::npos) return text;
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

// Host and port are named only where they differ from the defaults. A case with one exchange on
// the default station gives `handset --no-reconnect`, then the raw word and the bytes to send,
// then --expect and the reply.
std::string reproduceCommand(const ConformCase& c, const std::string& host, int port) {
  const WireCheck* wire = c.wire();
  if (wire == nullptr) return "";
  std::string command = "handset";
  if (host != kDefaultHost) command += " --host " + shellWord(escape(host));
  if (port != STATION_PORT) command += " --port " + std::to_string(port);
  command += " --no-reconnect";
  for (const CaseStep& step : wire->steps) {
    // One listening step discards the whole command, even when earlier steps were already added,
    // because a partial replay would not be the same case.
    if (step.type == CaseStep::Type::kReceive) return "";  // a request cannot ask for nothing
    command += std::string(" ") + kRawWord + " " + shellWord(wireWord(step.send));
    if (step.type == CaseStep::Type::kExchange) {
      // The raw word and the expected bytes are quoted together, since --expect takes them as a
      // single argument; the space between them makes shellWord add the quotes.
      command += " --expect " + shellWord(std::string(kRawWord) + " " + wireWord(step.expect));
    }
  }
  return command;
}

std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose) {
  return formatConformRows(results, 0, results.size()) +
         formatConformTail(results, seconds, verbose);
}

std::string formatConformTail(const std::vector<CaseResult>& results, double seconds,
                              bool verbose) {
  std::string text;
  for (const CaseResult& result : results) {
    // The row already says all there is to say of a plain OK; with `verbose` it is listed too,
    // mainly for its wire log.
    if (result.verdict == Verdict::kOk && !verbose) continue;
    text += "\n" + result.suiteCase->id + ": " + verdictName(result.verdict) +
            (result.message.empty() ? "" : ": " + result.message) + "\n";
    text += "  rule: " + resultRule(result) + "\n";
    // One side alone is enough to show both lines, so a reply that never came still appears next
    // to what was expected.
    if (!result.expected.empty() || !result.received.empty()) {
      text += "  expected: " + result.shownExpected() + "\n  received: " + result.shownReceived() +
              "\n";
    }
    if (!result.reproduce.empty()) text += "  reproduce: " + result.reproduce + "\n";
    if (verbose && !result.wireLog.empty()) {
      for (const std::string_view line : splitLines(result.wireLog)) {
        text += "    " + std::string(line) + "\n";
      }
    }
  }
  // Counted over all results, including the OK cases the loop above passed over.
  const Tally counts = tally(results);
  text += "\n" + std::to_string(results.size()) + (results.size() == 1 ? " case: " : " cases: ") +
          std::to_string(counts.ok) + " OK, " + std::to_string(counts.failed) + " FAILED, " +
          std::to_string(counts.blocked) + " BLOCKED, " + std::to_string(counts.nonStrict) +
          " NON-STRICT, " + std::to_string(counts.informational) + " INFORMATIONAL in " +
          formatFixed(seconds, 1) + " s\n";
  return text;
}

std::string formatConformJson(const std::vector<CaseResult>& results, double seconds) {
  return formatConformJsonRows(results, 0, results.size()) +
         formatConformJsonSummary(results, seconds);
}

std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds) {
  const Tally counts = tally(results);
  JsonObject summary;
  summary.integer("cases", static_cast<long long>(results.size()))
      .integer("ok", counts.ok)
      .integer("failed", counts.failed)
      .integer("blocked", counts.blocked)
      .integer("non_strict", counts.nonStrict)
      .integer("informational", counts.informational)
      .number("seconds", seconds);
  return "{\"summary\":" + summary.str() + "}\n";
}

}  // namespace basestation
