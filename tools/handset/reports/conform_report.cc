/*
 * Puts together the end of a conformance run's output, as readable text or as JSON Lines. In both
 * forms the full report is the rows followed by a closing part that can also be had alone, so a
 * caller that has already printed the rows needs to add just the rest. The counts in both come
 * from the same tally of the results.
 */
#include "tools/handset/reports/conform_report.h"

#include "tools/handset/output/json.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose) {
  return formatConformRows(results, 0, results.size()) +
         formatConformTail(results, seconds, verbose);
}

std::string formatConformTail(const std::vector<CaseResult>& results, double seconds,
                              bool verbose) {
  std::string text;
  for (const CaseResult& result : results) {
    // A plain OK gets no details unless verbose, and then it gets its wire log too; other verdicts
    // are explained either way.
    if (result.verdict == Verdict::kOk && !verbose) continue;
    text += "\n" + result.suiteCase->id + ": " + verdictName(result.verdict) +
            (result.message.empty() ? "" : ": " + result.message) + "\n";
    text += "  rule: " + resultRule(result) + "\n";
    // Both lines appear as soon as one side has something, so an empty side is still seen against
    // the other.
    if (!result.expected.empty() || !result.received.empty()) {
      text += "  expected: " + result.shownExpected() + "\n  received: " + result.shownReceived() +
              "\n";
    }
    if (!result.reproduce.empty()) text += "  reproduce: " + result.reproduce + "\n";
    if (verbose) {
      for (const WireEvent& event : result.wireLog.events()) {
        text += "    " + eventLine(event) + "\n";
      }
    }
  }
  return text + "\n" + conformSummaryLine(results, seconds) + "\n";
}

// The HTML page shows this line as its verdict, so a change of wording here shows there as well.
// One result reads "1 case: 1 OK, 0 FAILED, ...".
std::string conformSummaryLine(const std::vector<CaseResult>& results, double seconds) {
  const Tally counts = tally(results);
  return std::to_string(results.size()) + (results.size() == 1 ? " case: " : " cases: ") +
         std::to_string(counts.ok) + " OK, " + std::to_string(counts.failed) + " FAILED, " +
         std::to_string(counts.blocked) + " BLOCKED, " + std::to_string(counts.nonStrict) +
         " NON-STRICT, " + std::to_string(counts.informational) + " INFORMATIONAL in " +
         formatFixed(seconds, 1) + " s";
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
