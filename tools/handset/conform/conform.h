// `handset conform`: runs the conformance cases against a running station
// (--host/--port) or against stations it starts itself (--station-command),
// and reports one result a case. conform.cc runs the cases, report.cc
// selects them and formats what they found.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/cases.h"

namespace basestation {

enum class Verdict { kOk, kNonStrict, kInformational, kFailed };

// "OK", "FAILED", "NON-STRICT", "INFORMATIONAL".
const char* verdictName(Verdict verdict);

struct CaseResult {
  const ConformCase* conformCase = nullptr;
  Verdict verdict = Verdict::kOk;
  std::string message;   // why, for every result but a plain OK
  std::string expected;  // FAILED on bytes: the expected and the received
  std::string received;  // bytes, escaped
  double seconds = 0;    // from the case's first step to its last
  std::string wireLog;   // one line per send and receive, with times

  // Keeps the gravest verdict, and the message of the first at that level.
  void note(Verdict level, const std::string& why);
};

// Timing tolerances of the schedule cases, in seconds: within kTight of the
// rule is OK, within kLoose NON-STRICT, beyond it FAILED.
constexpr double kTightSeconds = 0.2;
constexpr double kLooseSeconds = 0.5;

// The cases `pattern` selects: shell wildcards (* and ?) over the ids,
// several patterns separated by commas; a pattern without a dot also
// matches a whole group.
std::vector<const ConformCase*> selectCases(const std::string& pattern);

// `id` padded to the id column that --list and the table share.
std::string idColumn(const std::string& id);

// The readable report: the table, then the details of every case that is
// not a plain OK (with the wire log for all when `verbose`), then the summary.
std::string formatConformTable(const std::vector<CaseResult>& results, double seconds,
                               bool verbose);
// One JSON object a line for each case, then a summary object.
std::string formatConformJson(const std::vector<CaseResult>& results, double seconds);

// The verdicts, as `handset --help` explains them.
std::string conformHelpText();

// Runs `handset conform`.
int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace basestation
