/*
 * Finds which of the CALL's two integers the handset's command names, puts a case's integers into
 * that command, and after the run compares them with what the wire log holds. One JudgedIntegers
 * value steers both the session's wording and the judging, so an integer the command does not name
 * is described as not judged and is passed over here. The judging adds its findings to the record
 * as notes, so it has to run before those notes are turned into a verdict.
 */
#include "tools/handset/client_suite/client_integers.h"

#include <cstring>
#include <map>

#include "protocol/message.h"
#include "tools/handset/system/command_marks.h"
#include "tools/handset/wire/wire_check.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// After the rules of a request's framing and form: a CALL read otherwise
// than sent is told by them.
constexpr BrokenRule kWrongIntegers{kRuleIntegers, 4};

bool names(const std::string& command, std::string_view mark, const char* variable) {
  return command.find(mark) != std::string::npos || command.find(variable) != std::string::npos;
}

// "param1 987654321, not {param1} 1234567890"
std::string differs(const char* which, std::string_view mark, std::int32_t read,
                    std::int32_t given) {
  return std::string(which) + " " + std::to_string(read) + ", not " + std::string(mark) + " " +
         std::to_string(given);
}

}  // namespace

JudgedIntegers judgedIntegers(const std::string& command) {
  return {names(command, kParam1Mark, kParam1Variable),
          names(command, kParam2Mark, kParam2Variable)};
}

std::string clientSession(const JudgedIntegers& judged) {
  std::string call = "CALL 5550001";
  if (!judged.param1 && !judged.param2) {
    call += " (integers not judged: the command names no " + std::string(kParam1Mark) + ", " +
            std::string(kParam2Mark) + ", " + kParam1Variable + " or " + kParam2Variable + ")";
  } else {
    // A command that names only {param1} gives "CALL 5550001 {param1} (any)".
    call += " " + std::string(judged.param1 ? kParam1Mark : "(any)") + " " +
            std::string(judged.param2 ? kParam2Mark : "(any)");
  }
  return "connect, CNX RQ, " + call + ", leave";
}

std::string withCaseIntegers(const std::string& command, const ClientCase& c) {
  // The inner call puts in a decimal number, which holds no mark for the outer call to find.
  return withMark(withMark(command, kParam1Mark, std::to_string(c.param1)), kParam2Mark,
                  std::to_string(c.param2));
}

void judgeCallIntegers(const ClientCase& c, const JudgedIntegers& judged, CaseRecord& record) {
  if (!judged.param1 && !judged.param2) return;
  std::map<int, int> receives;  // by connection, as the notes count them
  const WireLog log = record.wireLog();
  for (const WireEvent& event : log.events()) {
    if (event.act != WireAct::kRequest) continue;
    // Counted before any check skips the event, so a CALL after one CNX RQ is request 2 even if
    // that first request was malformed.
    const int receive = ++receives[event.client];
    if (!inspectWire(event.bytes).empty()) continue;
    const Message read = decodeMessage(event.bytes);
    if (std::strcmp(read.command, kCall) != 0) continue;
    std::string wrong;
    // Starts as a copy of what was read and takes the case's value only where an integer is wrong,
    // so the expected and received texts differ in nothing else.
    Message right = read;
    if (judged.param1 && read.param1 != c.param1) {
      wrong = differs("param1", kParam1Mark, read.param1, c.param1);
      right.param1 = c.param1;
    }
    if (judged.param2 && read.param2 != c.param2) {
      wrong +=
          (wrong.empty() ? "" : " and ") + differs("param2", kParam2Mark, read.param2, c.param2);
      right.param2 = c.param2;
    }
    if (wrong.empty()) continue;
    record.note({event.client, receive, kWrongIntegers,
                 "the station reads CALL " + std::string(read.argument) + " with " + wrong +
                     " (integers are written least significant digit first): expected " +
                     escape(wireText(right)) + ", received " + escape(event.bytes)});
  }
}

}  // namespace basestation
