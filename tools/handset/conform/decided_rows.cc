/*
 * Prints the leading decided cases of a run in order and completes their results on the way. Both
 * overloads meet in the second one, where printed_ is the index of the first row not yet printed.
 */
#include "tools/handset/conform/decided_rows.h"

#include <algorithm>

#include "tools/handset/conform/report.h"
#include "tools/handset/output/output.h"

namespace basestation {

void DecidedRows::print(std::vector<CaseResult>& results, int sessionsEnded,
                        const std::string& whyUnseen) {
  print(
      results,
      [&](std::size_t i) {
        // With sessionsEnded at 1, the cases of session value 0 count as decided and those of
        // value 1 do not.
        return static_cast<int>(results[i].conformCase->session()) < sessionsEnded;
      },
      whyUnseen);
}

void DecidedRows::print(std::vector<CaseResult>& results,
                        const std::function<bool(std::size_t)>& isDecided,
                        const std::string& whyUnseen) {
  // With printed_ at 2 and cases 2, 3 and 5 decided, upTo stops at 4: rows 2 and 3 go out, and 5
  // waits for 4.
  std::size_t upTo = printed_;
  while (upTo < results.size() && isDecided(upTo)) ++upTo;
  if (upTo == printed_) return;
  std::vector<CaseResult> decided(results.begin() + printed_, results.begin() + upTo);
  // OK is only ever said of what was seen.
  blockUnobserved(decided, whyUnseen);
  for (CaseResult& result : decided) {
    if (result.verdict == Verdict::kFailed) {
      result.reproduce = reproduceCommand(*result.conformCase, options_.host, options_.port);
    }
  }
  // Copied back before formatting, since the formatters read `results` and the caller keeps the
  // blocked verdicts and reproduce lines.
  std::copy(decided.begin(), decided.end(), results.begin() + printed_);
  writeOutput(out_, options_.json ? formatConformJsonRows(results, printed_, upTo)
                                  : formatConformRows(results, printed_, upTo));
  flushOutput(out_);  // a CI log shows each row when it is decided
  printed_ = upTo;
}

}  // namespace basestation
