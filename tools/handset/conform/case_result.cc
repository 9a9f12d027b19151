/*
 * Gathers what was found out about each case and words it for the reports. A verdict only ever
 * rises through note(), by the order of the Verdict enum, so that order is the ranking and must
 * not be changed lightly. block() goes through note() as well, and blockUnobserved() uses it to
 * settle the cases that nothing was observed for. The tally and the names shown are derived from
 * the final verdicts.
 */
#include "tools/handset/conform/case_result.h"

#include "tools/handset/conform/case.h"
#include "tools/handset/conform/evidence.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/wire/numbers.h"

namespace basestation {

// At an equal level the first reason stays, unless it was empty: blocked for "a" and then for "b"
// still reads "a". A lower level changes nothing.
void CaseResult::note(Verdict level, const std::string& why) {
  if (level > verdict || (level == verdict && message.empty())) {
    verdict = level;
    message = why;
  }
}

// The cause is set before note() raises the verdict, since afterwards the test would fail. An
// earlier block or a graver verdict keeps its own cause and message.
void CaseResult::block(const std::string& cause, const std::string& why) {
  if (verdict < Verdict::kBlocked) blockedBy = cause;
  note(Verdict::kBlocked, "not run: " + why);
}

// Keeps the raw bytes, and clearing `described` makes the shown texts go through shownBytes(). The
// verdict is left alone, so the caller has to note() it.
void CaseResult::differ(const std::string& expectedBytes, const std::string& receivedBytes) {
  expected = expectedBytes;
  received = receivedBytes;
  described = false;
}

// A broken rule recorded in the result wins over the case's own. Without one, conformCase must be
// set, as it is dereferenced.
std::string resultRule(const CaseResult& result) {
  return result.brokenRule.empty() ? rulePointer(*result.conformCase)
                                   : "docs/protocol.md#" + result.brokenRule;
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

// A case that was observed, or is already blocked or failed, keeps its result.
void blockUnobserved(std::vector<CaseResult>& results, const std::string& why) {
  for (CaseResult& result : results) {
    if (!result.observed && result.verdict < Verdict::kBlocked) result.block("", why);
  }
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
    // Leaves the switch for the return below it, so every path gives a name.
    case Verdict::kFailed:
      break;
  }
  return "FAILED";
}

std::string verdictHelpText() {
  // The limits come from the timing constants, so the help text follows when they change.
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
