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

namespace basestation {

namespace {

// Where a report for a device is put together first: the temporary folder
// of the environment, since a device has no folder of its own to write in.
std::string devicePartialPath() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr) folder = std::getenv("TEMP");
  return std::string(folder != nullptr ? folder : "/tmp") + "/handset-conform-" +
         std::to_string(Clock::now().time_since_epoch().count()) + ".xml";
}

// Copies the report at `from` to the device `to`.
bool copyToDevice(const std::string& from, const std::string& to, std::string& error) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = in != nullptr ? std::fopen(to.c_str(), "wb") : nullptr;
  bool copied = in != nullptr && out != nullptr;
  char chunk[4096];
  std::size_t got = 0;
  while (copied && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    copied = std::fwrite(chunk, 1, got, out) == got;
  }
  const int reason = errno;
  if (out != nullptr && std::fclose(out) != 0) copied = false;
  if (in != nullptr) std::fclose(in);
  if (!copied) error = "cannot write " + to + ": " + std::strerror(reason);
  return copied;
}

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

// Why `c`, one of `leftOut`, was left out.
std::string whyLeftOut(const std::vector<LeftOut>& leftOut, const SuiteCase& c) {
  for (const LeftOut& left : leftOut) {
    if (left.suiteCase == &c) return left.why;
  }
  return "";
}

}  // namespace

bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       const std::vector<LeftOut>& leftOut, double seconds, std::string& error,
                       double pace) {
  // A device has no folder for the cases beside it: the report is put
  // together in the temporary folder, then copied onto the device.
  const bool device = pathKind(path) == PathKind::kDevice;
  const std::string target = device ? devicePartialPath() : path;
  JunitReport report(conformReportName(pace), target);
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
  if (!report.write(seconds, error)) {
    error = asReport(error, target, path);
    return false;
  }
  if (!device) return true;
  const bool copied = copyToDevice(target, path, error);
  std::remove(target.c_str());
  return copied;
}

}  // namespace basestation
