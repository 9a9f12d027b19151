#include "tools/handset/reports/conform_junit.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tools/handset/reports/conform_report.h"
#include "tools/handset/reports/junit.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// `text` with every mention of the report's cases file told as the report.
std::string asReport(std::string text, const std::string& path) {
  const std::string cases = path + ".cases";
  for (std::size_t at = text.find(cases); at != std::string::npos; at = text.find(cases, at)) {
    text.replace(at, cases.size(), path);
    at += path.size();
  }
  return text;
}

// Writes the report `fill` makes, a run of `seconds`, to `path` (see
// writeConformJunit); a device's is written as JunitReport writes one.
bool writeReport(const std::string& path, const std::string& name,
                 const std::function<void(JunitReport&)>& fill, double seconds,
                 std::string& error) {
  JunitReport report(name, path);
  fill(report);
  if (report.write(seconds, error)) return true;
  error = asReport(error, path);
  return false;
}

// Why `c`, one of `leftOut`, was left out.
std::string whyLeftOut(const std::vector<LeftOut>& leftOut, const SuiteCase& c) {
  for (const LeftOut& left : leftOut) {
    if (left.suiteCase == &c) return left.why;
  }
  return "";
}

// Adds every selected case: a testsuite a group, in table order.
void addCases(JunitReport& report, const std::vector<CaseResult>& results,
              const std::vector<LeftOut>& leftOut) {
  // Every selected case in table order (the cases live in one table, so
  // their addresses follow it): a result, or nullptr for a case left out.
  std::vector<std::pair<const SuiteCase*, const CaseResult*>> rows;
  for (const CaseResult& result : results) rows.emplace_back(result.suiteCase, &result);
  for (const LeftOut& left : leftOut) rows.emplace_back(left.suiteCase, nullptr);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::less<const SuiteCase*>()(a.first, b.first);
  });
  for (std::size_t begin = 0; begin < rows.size();) {
    const std::string group = caseGroup(rows[begin].first->id);
    std::size_t end = begin;
    // Cases run side by side: a group lasts as long as its longest case.
    double longest = 0;
    for (; end < rows.size() && caseGroup(rows[end].first->id) == group; ++end) {
      if (rows[end].second != nullptr) longest = std::max(longest, rows[end].second->seconds);
    }
    report.beginSuite("conform." + group, longest);
    for (std::size_t i = begin; i < end; ++i) {
      const SuiteCase& c = *rows[i].first;
      const std::string name = c.id + ": " + c.rule;
      if (rows[i].second == nullptr) {
        report.skipped(name, 0, "not run: " + whyLeftOut(leftOut, c), "");
        continue;
      }
      const CaseResult& result = *rows[i].second;
      if (result.verdict == Verdict::kFailed) {
        std::string detail;
        if (!result.expected.empty() || !result.received.empty()) {
          detail = "expected: " + result.shownExpected() + "\nreceived: " + result.shownReceived();
        }
        detail += (detail.empty() ? "" : "\n") + std::string("rule: ") + resultRule(result);
        if (!result.reproduce.empty()) detail += "\nreproduce: " + result.reproduce;
        report.failure(name, result.seconds, result.message, detail, result.wireLog.text());
      } else if (result.verdict == Verdict::kBlocked) {
        report.skipped(name, result.seconds, result.message, result.wireLog.text());
      } else if (result.verdict == Verdict::kOk) {
        report.passed(name, result.seconds, "");
      } else {
        report.passed(name, result.seconds,
                      std::string(verdictName(result.verdict)) + ": " + result.message);
      }
    }
    begin = end;
  }
}

}  // namespace

bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       const std::vector<LeftOut>& leftOut, double seconds, std::string& error,
                       double pace) {
  return writeReport(
      path, conformReportName(pace),
      [&](JunitReport& report) { addCases(report, results, leftOut); }, seconds, error);
}

bool writeConformJunitNotJudged(const std::string& path, const std::string& why, double seconds,
                                std::string& error) {
  return writeReport(
      path, "conform",
      [&](JunitReport& report) {
        report.beginSuite("conform", seconds);
        report.error("conform: the station could not be judged", seconds, why, "not judged");
      },
      seconds, error);
}

}  // namespace basestation
