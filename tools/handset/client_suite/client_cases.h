// The cases of the handset suite (`handset conform --client-command`): each is
// one way a station may answer the handset's session, written as the
// `handset serve` script that plays it, with how long the handset then has
// to end by itself, and the rules a handset keeps, each one of
// docs/protocol.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/handset/suite/suite_case.h"

namespace basestation {

// The rules judged in every case, by their anchors in docs/protocol.md.
constexpr char kRuleWellFormed[] = "client-well-formed";
constexpr char kRuleOneSend[] = "client-one-send";
constexpr char kRuleOneAtATime[] = "client-one-request-at-a-time";
constexpr char kRule100Bytes[] = "client-at-most-100-bytes";
constexpr char kRuleEndsByItself[] = "client-ends-by-itself";
constexpr char kRuleNoSignal[] = "client-no-signal";
constexpr char kRuleReplyTimeout[] = "client-reply-timeout";
constexpr char kRuleCompletesSession[] = "client-completes-session";
constexpr char kRuleWholeReply[] = "client-reads-whole-reply";

// The least time a handset has to end by itself after the station's last
// act, far from any sensible reply timeout: only a hang meets it.
constexpr double kMinEndSeconds = 120;
// What the bound adds to a reply timeout the handset declares
// (--client-timeout): time to give up, connect again once and leave.
constexpr double kEndMarginSeconds = 60;
// What serve's reproduce line waits beyond the bound, so the bound decides.
constexpr double kReproduceBeyondSeconds = 10;

// The bound of every case: the handset's declared reply timeout (0: none
// declared) and the margin, at least kMinEndSeconds.
double clientEndSeconds(double declaredTimeoutSeconds);

struct ClientCase {
  SuiteCase suiteCase;              // id, the rule it is named after, title
  std::vector<std::string> script;  // the serve script that plays it, a line each
  double acceptDelaySeconds = 0;    // a connect waits this long for its accept
  // The handset must have ended this long after the station's last act (a
  // reply, a close, a request left unanswered); the suite ends it after.
  // The run sets it from clientEndSeconds().
  double endSeconds = kMinEndSeconds;
  // After the script's last line the station waits this long for more, then
  // closes (serve's --timeout); 0: until the handset leaves.
  double quietSeconds = 0;
  bool lateReply = false;         // leaving before the reply breaks client-reply-timeout
  const char* outcome = nullptr;  // what the handset met, for its exit status; nullptr: not told
  // What the case observes, the station's answer to the first section's last
  // request: the handset completes the session up to it.
  const char* act = "the whole reply to CALL";
  // The act leaves the connection open (silence, a half-close, a malformed
  // reply): serve's reproduce line expects the handset's close within the
  // bound, so a handset that hangs fails it there too.
  bool leftOpen = false;
  // The integers the handset is given for its CALL ({param1}, {param2}).
  std::int32_t param1 = 0;
  std::int32_t param2 = 0;
};

// Every case, in table order.
const std::vector<ClientCase>& clientCases();
// Their SuiteCase parts, in the same order, for selection and reports.
const std::vector<SuiteCase>& clientSuiteCases();
// The case of a SuiteCase of clientSuiteCases().
const ClientCase& clientCaseOf(const SuiteCase& c);

// A command line that plays case `c` as `handset serve` on the station's
// port, for a POSIX shell: the script on standard input, the case's accept
// delay, and serve's timeout beyond the case's bound `endSeconds`. With
// `exactCall` (the integers judged) the CALL's line expects the case's own
// integers, and a comment says to give them to the handset.
std::string serveReproduce(const ClientCase& c, double endSeconds = kMinEndSeconds,
                           bool exactCall = false);

}  // namespace basestation
