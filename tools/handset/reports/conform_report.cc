#include "tools/handset/reports/conform_report.h"

#include <algorithm>

#include "tools/handset/output/json.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose) {
  return formatConformRows(results, 0, results.size()) +
         formatConformTail(results, seconds, verbose);
}

namespace {

// " at pace 0.1", or nothing at the protocol's pace.
std::string atPace(double pace) {
  return pace == 1 ? "" : " at pace " + formatShortest(pace);
}

}  // namespace

std::string formatConformTail(const std::vector<CaseResult>& results, double seconds, bool verbose,
                              double pace) {
  std::string text;
  for (const CaseResult& result : results) {
    if (result.verdict == Verdict::kOk && !verbose) continue;
    text += "\n" + result.suiteCase->id + ": " + verdictName(result.verdict) +
            (result.message.empty() ? "" : ": " + result.message) + "\n";
    text += "  rule: " + resultRule(result) + "\n";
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
  const std::vector<RepeatedRule> repeated = repeatedRules(results);
  if (!repeated.empty()) text += "\n";
  for (std::size_t i = 0; i < repeated.size(); ++i) {
    text += repeated[i].rule + ": broken in " + std::to_string(repeated[i].cases) + " cases" +
            (i == 0 ? "; fix it first" : "") + "\n";
  }
  return text + "\n" + conformSummaryLine(results, seconds, pace) + "\n";
}

std::vector<RepeatedRule> repeatedRules(const std::vector<CaseResult>& results) {
  std::vector<RepeatedRule> rules;
  for (const CaseResult& result : results) {
    if (result.verdict != Verdict::kFailed || result.suiteCase == nullptr) continue;
    const std::string rule =
        result.brokenRule.empty() ? result.suiteCase->ruleId : result.brokenRule;
    auto found = std::find_if(rules.begin(), rules.end(),
                              [&](const RepeatedRule& each) { return each.rule == rule; });
    if (found == rules.end()) {
      rules.push_back({rule, 1});
    } else {
      ++found->cases;
    }
  }
  rules.erase(std::remove_if(rules.begin(), rules.end(),
                             [](const RepeatedRule& each) { return each.cases < 2; }),
              rules.end());
  std::stable_sort(rules.begin(), rules.end(),
                   [](const RepeatedRule& a, const RepeatedRule& b) { return a.cases > b.cases; });
  return rules;
}

std::string conformSummaryLine(const std::vector<CaseResult>& results, double seconds,
                               double pace) {
  const Tally counts = tally(results);
  return std::to_string(results.size()) + (results.size() == 1 ? " case: " : " cases: ") +
         std::to_string(counts.ok) + " OK, " + std::to_string(counts.failed) + " FAILED, " +
         std::to_string(counts.blocked) + " BLOCKED, " + std::to_string(counts.nonStrict) +
         " NON-STRICT, " + std::to_string(counts.informational) + " INFORMATIONAL in " +
         formatFixed(seconds, 1) + " s" + atPace(pace);
}

std::string conformReportName(double pace) {
  return "conform" + atPace(pace);
}

std::string formatConformJson(const std::vector<CaseResult>& results, double seconds) {
  return formatConformJsonRows(results, 0, results.size()) +
         formatConformJsonSummary(results, seconds);
}

std::string formatConformJsonSummary(const std::vector<CaseResult>& results, double seconds,
                                     double pace) {
  const Tally counts = tally(results);
  JsonObject summary;
  summary.integer("cases", static_cast<long long>(results.size()))
      .integer("ok", counts.ok)
      .integer("failed", counts.failed)
      .integer("blocked", counts.blocked)
      .integer("non_strict", counts.nonStrict)
      .integer("informational", counts.informational)
      .number("seconds", seconds);
  if (pace != 1) summary.number("pace", pace);
  const std::vector<RepeatedRule> repeated = repeatedRules(results);
  if (!repeated.empty()) {
    std::string list;
    for (const RepeatedRule& each : repeated) {
      JsonObject rule;
      rule.text("rule", each.rule).integer("cases", each.cases);
      list += (list.empty() ? "" : ",") + rule.str();
    }
    summary.raw("repeated_rules", "[" + list + "]");
  }
  return "{\"summary\":" + summary.str() + "}\n";
}

}  // namespace basestation
