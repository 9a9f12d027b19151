// What a conformance suite found for one case: its verdict, why, and the
// bytes and wire log that show it; and the verdicts of a run counted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/handset/suite/suite_case.h"
#include "tools/handset/suite/wire_log.h"

namespace basestation {

// The most one client holds of what a station sent without a whole message
// in it: more is a failure, whatever a station sends.
constexpr std::size_t kReceiveCap = 64 * 1024;

// Bytes for a message: escaped, and cut after a line's worth with the count
// (and the cap, when they reached it).
std::string shownBytes(const std::string& bytes);

// In order of gravity. BLOCKED: the case could not be observed, because of
// what happened in another case (named) or to the run; a failure of the run,
// not a rule found broken.
enum class Verdict { kOk, kNonStrict, kInformational, kBlocked, kFailed };

// "OK", "NON-STRICT", "INFORMATIONAL", "BLOCKED", "FAILED".
const char* verdictName(Verdict verdict);

struct CaseResult {
  const SuiteCase* suiteCase = nullptr;
  Verdict verdict = Verdict::kOk;
  std::string message;  // why, for every result but a plain OK
  // FAILED: what was expected and what came; wire bytes as they travel
  // (escaped only where people read them), or words when `described`.
  std::string expected;
  std::string received;
  bool described = false;  // an order of clients or a run's end, already readable
  std::string reproduce;   // FAILED wire case: a command line that sends its requests again
  double seconds = 0;      // from the case's first step to its last
  WireLog wireLog;         // every send and receive, with times
  std::string blockedBy;   // BLOCKED: the id of the case that caused it, if one did
  bool observed = false;   // what the case checks was seen (or judged)
  // The rule found broken when it is another than the case's own (a handset
  // case judges several): its anchor in docs/protocol.md.
  std::string brokenRule;

  // Keeps the gravest verdict, and the message of the first at that level.
  void note(Verdict level, const std::string& why);
  // BLOCKED, "not run: WHY"; `cause` the id of the case that caused it.
  void block(const std::string& cause, const std::string& why);
  // Expected and received wire bytes that differ.
  void differ(const std::string& expectedBytes, const std::string& receivedBytes);
  // Expected and received as people read them: bytes escaped (and a long run
  // cut, with its count), words as they are.
  std::string shownExpected() const;
  std::string shownReceived() const;
};

// A selected case left out of the run, and why, in words after "not run: ".
struct LeftOut {
  const SuiteCase* suiteCase;
  std::string why;
};

// Where the reference explains the rule a result names: the broken one, or
// the case's own.
std::string resultRule(const CaseResult& result);

// How many results have each verdict.
struct Tally {
  int ok = 0, nonStrict = 0, informational = 0, blocked = 0, failed = 0;
};
Tally tally(const std::vector<CaseResult>& results);

}  // namespace basestation
