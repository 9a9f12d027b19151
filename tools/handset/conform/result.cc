/*
 * Settles which verdict and message a case keeps, and names verdicts for the reports.
 */
#include "tools/handset/conform/result.h"

namespace basestation {

void CaseResult::note(Verdict level, const std::string& why) {
  // Relies on Verdict being declared from mildest to gravest: after kFailed, a kNonStrict note
  // changes nothing, and a second kFailed keeps the first message.
  if (level > verdict || (level == verdict && message.empty())) {
    verdict = level;
    message = why;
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
    case Verdict::kFailed:
      break;
  }
  return "FAILED";
}

}  // namespace basestation
