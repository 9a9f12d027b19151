/*
 * Walks the results once and turns each run of neighbouring cases with the same group into one
 * JUnit suite, reporting every case by its verdict, then writes the file at the end.
 */
#include "tools/handset/conform/junit.h"

#include <algorithm>

#include "tools/handset/output/junit.h"

namespace basestation {

bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       double seconds, std::string& error) {
  JunitReport report("conform", path);
  for (std::size_t begin = 0; begin < results.size();) {
    const std::string group = caseGroup(results[begin].conformCase->id);
    std::size_t end = begin;
    // Cases run side by side: a group lasts as long as its longest case.
    double longest = 0;
    // The case at `begin` matches its own group, so `end` moves on by at least one and the outer
    // loop finishes. Cases of a group must be adjacent in `results`: one standing apart would open
    // a second suite of the same name.
    for (; end < results.size() && caseGroup(results[end].conformCase->id) == group; ++end) {
      longest = std::max(longest, results[end].seconds);
    }
    report.beginSuite("conform." + group, longest);
    for (std::size_t i = begin; i < end; ++i) {
      const CaseResult& result = results[i];
      const std::string name = result.conformCase->id + ": " + result.conformCase->rule;
      if (result.verdict == Verdict::kFailed) {
        std::string detail;
        // The detail stays empty for a failure that has no bytes to compare, so the report shows
        // no blank expected and received lines.
        if (!result.expected.empty() || !result.received.empty()) {
          detail = "expected: " + result.expected + "\nreceived: " + result.received;
        }
        report.failure(name, result.seconds, result.message, detail, result.wireLog);
      } else if (result.verdict == Verdict::kBlocked) {
        report.skipped(name, result.seconds, result.message, result.wireLog);
      } else if (result.verdict == Verdict::kOk) {
        report.passed(name, result.seconds, "");
      } else {
        report.passed(name, result.seconds,
                      std::string(verdictName(result.verdict)) + ": " + result.message);
      }
    }
    begin = end;
  }
  return report.write(seconds, error);
}

}  // namespace basestation
