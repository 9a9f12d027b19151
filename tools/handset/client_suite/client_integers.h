// The integers the handset suite gives a handset for its CALL, a pair a
// case: {param1} and {param2} in its command, HANDSET_PARAM1 and
// HANDSET_PARAM2 in its environment. An integer the command names (by its
// mark or its variable) is judged: every CALL the station reads whole must
// carry it as the station decodes it.
#pragma once

#include <string>

#include "tools/handset/client_suite/case_record.h"
#include "tools/handset/client_suite/client_cases.h"

namespace basestation {

constexpr char kRuleIntegers[] = "client-integers";
constexpr char kParam1Variable[] = "HANDSET_PARAM1";
constexpr char kParam2Variable[] = "HANDSET_PARAM2";

// Which of the CALL's integers a command hands its handset: those it names
// by mark or by variable. A handset that reads the variables unnamed cannot
// be told from one that ignores them.
struct JudgedIntegers {
  bool param1 = false;
  bool param2 = false;
};
JudgedIntegers judgedIntegers(const std::string& command);

// The session the suite expects of a handset, in words, with what of its
// integers is judged.
std::string clientSession(const JudgedIntegers& judged);

// `command` with every {param1} and {param2} replaced by case `c`'s integers.
std::string withCaseIntegers(const std::string& command, const ClientCase& c);

// Notes in `record`, as client-integers, every CALL the station read whole
// (one well-formed message in a receive) whose judged integers are not case
// `c`'s; a CALL otherwise malformed is another rule's.
void judgeCallIntegers(const ClientCase& c, const JudgedIntegers& judged, CaseRecord& record);

}  // namespace basestation
