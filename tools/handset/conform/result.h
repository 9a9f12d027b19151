// What `handset conform` found for one case: its verdict, why, and the bytes
// and wire log that show it.
#pragma once

#include <string>

namespace basestation {

struct ConformCase;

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

}  // namespace basestation
