#include "tools/handset/reports/conform_junit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "tools/handset/reports/conform_report.h"
#include "tools/handset/reports/junit.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/system/whole_file.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// `text` with every mention of the file the report was put together in (and
// of its cases) told as the report.
std::string asReport(std::string text, const std::string& partial, const std::string& path) {
  for (const std::string& name : {partial + ".cases", partial}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), path);
      at += path.size();
    }
  }
  return text;
}

std::string partialPathIn(const TemporaryFolder& temporary) {
  return temporary.folder + "/handset-conform-" +
         std::to_string(Clock::now().time_since_epoch().count()) + ".xml";
}

// Copies the report at `from` to the device `to`; each failure's errno read
// at once, before a later call (the close, say) changes it.
bool copyToDevice(const std::string& from, const std::string& to, std::string& error) {
  int reason = 0;
  const auto failed = [&reason] {
    if (reason == 0) reason = errno != 0 ? errno : EIO;
    return false;
  };
  errno = 0;
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = in != nullptr ? std::fopen(to.c_str(), "wb") : nullptr;
  bool copied = (in != nullptr && out != nullptr) || failed();
  char chunk[4096];
  std::size_t got = 0;
  while (copied && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    errno = 0;
    copied = std::fwrite(chunk, 1, got, out) == got || failed();
  }
  if (copied && std::ferror(in)) copied = failed();
  // A device such as /dev/full takes the buffered bytes, and refuses them,
  // only at the close.
  errno = 0;
  if (out != nullptr && std::fclose(out) != 0) copied = failed();
  if (in != nullptr) std::fclose(in);
  if (!copied) error = "cannot write " + to + ": " + std::strerror(reason);
  return copied;
}

// Writes the report `fill` makes, a run of `seconds`, to `path` (see
// writeConformJunit).
bool writeReport(const std::string& path, const std::string& name,
                 const std::function<void(JunitReport&)>& fill, double seconds,
                 std::string& error) {
  // A device has no folder for the cases beside it: the report is put
  // together in the temporary folder, then copied onto the device.
  const bool device = pathKind(path) == PathKind::kDevice;
  const TemporaryFolder temporary = temporaryFolder();
  const std::string target = device ? partialPathIn(temporary) : path;
  if (device) {
    errno = 0;
    std::FILE* probe = std::fopen(target.c_str(), "wb");
    if (probe == nullptr) {
      error = noTemporaryFile(path, temporary, errno);
      return false;
    }
    std::fclose(probe);
    std::remove(target.c_str());
  }
  JunitReport report(name, target);
  fill(report);
  const bool written = report.write(seconds, error);
  if (!written) error = asReport(error, target, path);
  if (!device) return written;
  const bool copied = written && copyToDevice(target, path, error);
  std::remove(target.c_str());
  return copied;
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
