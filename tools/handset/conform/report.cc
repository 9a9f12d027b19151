
#include "tools/handset/conform/report.h"

#include <cstdio>

#include "protocol/station_constants.h"
#include "tools/handset/conform/conform.h"
#include "tools/handset/conform/suite.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/output/json.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Ids padded to one column, as --list and the table show them.
std::string idColumn(const std::string& id) {
  return id + std::string(id.size() < kIdColumnWidth ? kIdColumnWidth - id.size() : 0, ' ');
}

std::string caseLine(const CaseResult& result) {
  char text[32];
  std::snprintf(text, sizeof text, " %-14s %6.1f s  ", verdictName(result.verdict), result.seconds);
  return idColumn(result.conformCase->id) + text + result.conformCase->rule + "\n";
}

}  // namespace

std::string caseListLine(const ConformCase& c) {
  return idColumn(c.id) + " " + (c.needsOwnStation() ? "[--station-command] " : "") + c.rule + "\n";
}

std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose) {
  std::string text;
  std::string group;
  for (const CaseResult& result : results) {
    const std::string g = caseGroup(result.conformCase->id);
    if (g != group) {
      text += (group.empty() ? "" : "\n") + groupTitle(g) + "\n";
      group = g;
    }
    text += "  " + caseLine(result);
  }
  for (const CaseResult& result : results) {
    if (result.verdict == Verdict::kOk && !verbose) continue;
    text += "\n" + result.conformCase->id + ": " + verdictName(result.verdict) +
            (result.message.empty() ? "" : ": " + result.message) + "\n";
    if (!result.expected.empty() || !result.received.empty()) {
      text += "  expected: " + result.expected + "\n  received: " + result.received + "\n";
    }
    if (verbose && !result.wireLog.empty()) {
      for (const std::string_view line : splitLines(result.wireLog)) {
        text += "    " + std::string(line) + "\n";
      }
    }
  }
  const Tally counts = tally(results);
  text += "\n" + std::to_string(results.size()) + (results.size() == 1 ? " case: " : " cases: ") +
          std::to_string(counts.ok) + " OK, " + std::to_string(counts.failed) + " FAILED, " +
          std::to_string(counts.blocked) + " BLOCKED, " + std::to_string(counts.nonStrict) +
          " NON-STRICT, " + std::to_string(counts.informational) + " INFORMATIONAL in " +
          formatFixed(seconds, 1) + " s\n";
  return text;
}

std::string formatConformJson(const std::vector<CaseResult>& results, double seconds) {
  std::string text;
  for (const CaseResult& result : results) {
    JsonObject object;
    object.text("id", result.conformCase->id)
        .text("group", caseGroup(result.conformCase->id))
        .text("title", result.conformCase->rule)
        .text("result", verdictName(result.verdict))
        .text("message", result.message)
        .number("seconds", result.seconds);
    if (!result.expected.empty() || !result.received.empty()) {
      object.text("expected", result.expected).text("received", result.received);
    }
    if (result.verdict == Verdict::kBlocked) object.text("blocked_by", result.blockedBy);
    object.text("wire_log", result.wireLog);
    text += object.str() + "\n";
  }
  const Tally counts = tally(results);
  JsonObject summary;
  summary.integer("cases", static_cast<long long>(results.size()))
      .integer("ok", counts.ok)
      .integer("failed", counts.failed)
      .integer("blocked", counts.blocked)
      .integer("non_strict", counts.nonStrict)
      .integer("informational", counts.informational)
      .number("seconds", seconds);
  return text + "{\"summary\":" + summary.str() + "}\n";
}

std::string conformHelpText() {
  const std::string tight = formatFixed(kTightSeconds, 1), loose = formatFixed(kLooseSeconds, 1);
  return "conform's verdicts: OK, FAILED (a rule broken: expected and received bytes\n"
         "shown), NON-STRICT (a time off by more than " +
         tight + " s but at most " + loose +
         " s),\n"
         "INFORMATIONAL (what the station chose where the rules leave it open) or\n"
         "BLOCKED (not run: what it checks could not be observed; the case or event that\n"
         "caused it is named).\n";
}

}  // namespace basestation
