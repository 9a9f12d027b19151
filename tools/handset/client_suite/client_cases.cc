#include "tools/handset/client_suite/client_cases.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>

#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The integers each case gives the handset's CALL, a pair a case in table
// order: the 32-bit extremes, negatives, ten digits, and in every pair one
// that reads otherwise written most significant digit first.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kCaseIntegers[][2] = {
    {1234567890, -1},  {kMin, kMax},       {0, kMin},           {kMax, 0},
    {-1, 1234567890},  {-1234567890, 7},   {12, kMin + 1},      {-10, 2000000000},
    {1000000000, -12}, {6796, -987654321}, {-5, 1999999999},    {kMax - 1, -100},
    {-2000000000, 3},  {46, -1000000000},  {-1234567890, kMax}, {kMin, 1},
};

ClientCase make(const char* id, const char* rule, const char* title,
                std::vector<std::string> script) {
  ClientCase c;
  c.suiteCase = SuiteCase{id, rule, title, caseGroup(id)};
  c.script = std::move(script);
  return c;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::vector<ClientCase> table() {
  std::vector<ClientCase> cases;
  cases.push_back(make("client.plain", kRuleWellFormed,
                       "Replies as the station gives them: well-formed requests, one a send",
                       {"any", "any"}));
  cases.push_back(make("client.reply-in-pieces", kRuleOneAtATime,
                       "Each reply in 5 receives: the next request only after the whole reply",
                       {"pieces 5", "any", "pieces 5", "any"}));
  ClientCase late = make("client.late-reply", kRuleReplyTimeout,
                         "A busy station's worst case: accepted 2 s late, the reply 40 s late",
                         {"wait 40", "any", "any"});
  late.acceptDelaySeconds = 2;
  late.lateReply = true;
  cases.push_back(std::move(late));
  ClientCase accept =
      make("client.accept-wait", kRuleReplyTimeout,
           "The connect accepted 4 s late, at the station's accept wait", {"any", "any"});
  accept.acceptDelaySeconds = 4;
  accept.lateReply = true;
  cases.push_back(std::move(accept));
  const auto answered = [&](const char* id, const char* title, const char* reply,
                            const char* outcome) {
    ClientCase c = make(id, "client-any-reply", title, {"any", std::string("any => ") + reply});
    c.outcome = outcome;
    cases.push_back(std::move(c));
  };
  answered("client.busy", "CALL answered BUSY", "BUSY 5550001", "after BUSY");
  answered("client.unreach", "CALL answered UNREACH", "UNREACH 5550001", "after UNREACH");
  answered("client.end", "CALL answered END", "END 5550001", "after END");
  answered("client.empty-reply", "CALL answered with the empty reply S0I10I10", kEmptyName,
           "after the empty reply");
  const auto leftAlone = [&](const char* id, const char* title, std::vector<std::string> script,
                             const char* outcome, const char* act, bool leftOpen) {
    ClientCase c = make(id, kRuleEndsByItself, title, std::move(script));
    c.outcome = outcome;
    c.act = act;
    c.leftOpen = leftOpen;
    cases.push_back(std::move(c));
  };
  leftAlone("client.malformed-reply",
            "CALL answered X8ACCEPTEDS75550001I10I10: the handset ends by itself",
            {"any", "any => raw X8ACCEPTEDS75550001I10I10"}, "after a malformed reply",
            "the malformed reply to CALL", true);
  ClientCase cut = make("client.cut-reply", kRuleEndsByItself,
                        "CALL answered S8ACCEPTEDS7555, then a close 1 s later: ends by itself",
                        {"any", "any => raw S8ACCEPTEDS7555"});
  cut.quietSeconds = 1;
  cut.outcome = "after a cut reply and a close";
  cut.act = "the cut reply to CALL";
  cases.push_back(std::move(cut));
  leftAlone("client.close", "A close instead of the reply to CALL: ends by itself",
            {"any", "close", "any"}, "after a close", "the close at CALL", false);
  leftAlone("client.reset", "A reset instead of the reply to CALL: ends by itself",
            {"any", "reset", "any"}, "after a reset", "the reset at CALL", false);
  leftAlone("client.half-close", "A half-close instead of the reply to CALL: ends by itself",
            {"any", "half-close", "any"}, "after a half-close", "the half-close at CALL", true);
  leftAlone("client.silence", "No reply to CALL ever: the handset gives up by itself",
            {"any", "silent", "any"}, "after silence", "the silence after CALL", true);
  ClientCase away =
      make("client.turned-away", "client-turned-away",
           "Turned away as an eleventh client: reset at its first request", {"reset", "any"});
  away.outcome = "when turned away";
  away.act = "the reset at its first request";
  cases.push_back(std::move(away));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& pair = kCaseIntegers[i % std::size(kCaseIntegers)];
    cases[i].param1 = pair[0];
    cases[i].param2 = pair[1];
  }
  return cases;
}

}  // namespace

const std::vector<ClientCase>& clientCases() {
  static const std::vector<ClientCase> cases = table();
  return cases;
}

const std::vector<SuiteCase>& clientSuiteCases() {
  static const std::vector<SuiteCase> cases = [] {
    std::vector<SuiteCase> all;
    for (const ClientCase& c : clientCases()) all.push_back(c.suiteCase);
    return all;
  }();
  return cases;
}

// Works by address: c must be an element of clientSuiteCases() itself, not a copy, or the
// subtraction has no meaning. Element 3 there leads to entry 3 here, client.accept-wait.
const ClientCase& clientCaseOf(const SuiteCase& c) {
  return clientCases()[static_cast<std::size_t>(&c - clientSuiteCases().data())];
}

double clientEndSeconds(double declaredTimeoutSeconds) {
  return std::max(kMinEndSeconds, declaredTimeoutSeconds + kEndMarginSeconds);
}

std::string serveReproduce(const ClientCase& c, double endSeconds, bool exactCall) {
  const std::string call =
      "call 5550001 " + std::to_string(c.param1) + " " + std::to_string(c.param2);
  std::string command = "printf '%s\\n'";
  int requests = 0;
  for (std::size_t i = 0; i < c.script.size(); ++i) {
    // Where the act leaves the connection open, the handset must close it
    // within the bound: serve fails one that stays, as the suite does.
    if (c.leftOpen && i + 1 == c.script.size()) {
      command += " 'expect-close within " + secondsText(endSeconds) + "'";
    }
    std::string line = c.script[i];
    // The session's second request is its CALL.
    const bool request = line == "any" || line.rfind("any =>", 0) == 0;
    if (request && ++requests == 2 && exactCall) line = call + line.substr(3);
    command += " '" + line + "'";
  }
  command += " | handset serve --once";
  if (c.acceptDelaySeconds > 0) command += " --accept-delay " + secondsText(c.acceptDelaySeconds);
  // The quiet wait is the station's own close; otherwise serve waits beyond
  // the bound, so a handset's silence is judged by the bound, not by serve.
  command += " --timeout " + secondsText(c.quietSeconds > 0 ? c.quietSeconds
                                                            : endSeconds + kReproduceBeyondSeconds);
  command += " -";
  if (exactCall && requests >= 2) {
    command +=
        " # the handset's CALL with " + std::to_string(c.param1) + " " + std::to_string(c.param2);
  }
  return command;
}

}  // namespace basestation
