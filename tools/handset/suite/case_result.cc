/*
 * Settles the findings about one case into a single verdict and message, and turns results into
 * readable text and counts. block() raises the verdict through note(), while differ() stores bytes
 * and leaves the verdict to its caller.
 */
#include "tools/handset/suite/case_result.h"

#include "tools/handset/wire/wire_text.h"

namespace basestation {

std::string shownBytes(const std::string& bytes) {
  constexpr std::size_t kShown = 80;
  return cutBytes(bytes, kShown, escape,
                  bytes.size() >= kReceiveCap ? ", the suite's cap a client" : "");
}

void CaseResult::note(Verdict level, const std::string& why) {
  // The order of the Verdict values decides: after kFailed with "a", neither kBlocked with "b" nor
  // kFailed with "c" changes anything. An equal level only fills a message still empty.
  if (level > verdict || (level == verdict && message.empty())) {
    verdict = level;
    message = why;
  }
}

void CaseResult::block(const std::string& cause, const std::string& why) {
  // Tested before note() raises the verdict, or the cause would never be stored. A second block
  // keeps the first cause, and a failed case takes none.
  if (verdict < Verdict::kBlocked) blockedBy = cause;
  note(Verdict::kBlocked, "not run: " + why);
}

void CaseResult::differ(const std::string& expectedBytes, const std::string& receivedBytes) {
  expected = expectedBytes;
  received = receivedBytes;
  // The texts are raw bytes again, so the shown forms must escape them.
  described = false;
}

std::string resultRule(const CaseResult& result) {
  return rulePointer(result.brokenRule.empty() ? result.suiteCase->ruleId : result.brokenRule);
}

std::string CaseResult::shownExpected() const {
  return described ? expected : shownBytes(expected);
}

std::string CaseResult::shownReceived() const {
  return described ? received : shownBytes(received);
}

Tally tally(const std::vector<CaseResult>& results) {
  Tally counts;
  for (const CaseResult& result : results) {
    switch (result.verdict) {
      case Verdict::kOk:
        ++counts.ok;
        break;
      case Verdict::kNonStrict:
        ++counts.nonStrict;
        break;
      case Verdict::kInformational:
        ++counts.informational;
        break;
      case Verdict::kBlocked:
        ++counts.blocked;
        break;
      case Verdict::kFailed:
        ++counts.failed;
        break;
    }
  }
  return counts;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "OK";
    case Verdict::kNonStrict:
      return "NON-STRICT";
    case Verdict::kInformational:
      return "INFORMATIONAL";
    case Verdict::kBlocked:
      return "BLOCKED";
    case Verdict::kFailed:
      break;
  }
  return "FAILED";
}

}  // namespace basestation
