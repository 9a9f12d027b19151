// One case of `handset conform`: its id, its rule in words, and how it is
// checked. A wire case carries the steps it runs over a connection of the main
// session; a judged case names what the harness must observe and the function
// that judges it. Each is made by its own builder.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "tools/handset/station_suite/evidence.h"
#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/suite_case.h"

namespace basestation {

struct CaseStep {
  enum class Type {
    kExchange,       // send, then exactly the expected reply
    kReceive,        // send nothing, then exactly the expected reply
    kAnyOneMessage,  // send, then one whole message, whatever it holds
  };
  Type type;
  std::string send;
  std::string expect;
};

CaseStep exchange(std::string send, std::string expect);
CaseStep receiveOnly(std::string expect);
CaseStep anyReply(std::string send);

// What a judged case needs the harness to observe (sessions.cc runs the
// session that does); each has its row in the table of case.cc.
enum class Observation {
  kSilence,          // a client that stops sending
  kFirstRounds,      // the first rounds of the main session's ten clients
  kEleventhClient,   // a client beyond the ten
  kEndAfterPending,  // the main session's clients reset with requests pending
  kThreeClients,     // three clients waiting at a fresh station's start
  kEndAfterIdle,     // those three reset with nothing pending
  kHalfClose,        // one client of a fresh station half-closes
  kEndAfterOrderly,  // that client then closes
  kPortTaken,        // a station started on a port already taken
};

// The facts of one observation: when only a station the suite starts shows
// it, what it needs --station-command for.
struct ObservationFacts {
  Observation observation;
  const char* ownStationNeed;  // nullptr: the station at --host/--port will do
};

const ObservationFacts& factsOf(Observation observation);

using Judge = void (*)(const Evidence& seen, CaseResult& result);

struct WireCheck {
  std::vector<CaseStep> steps;
  // The steps must follow one another on one client; otherwise each is a
  // request of its own and may go over any client.
  bool oneClient = false;
};

struct JudgedCheck {
  Observation observation;
  Judge judge;
};

// A case of the station suite: the suite's id and rule, and its check.
struct ConformCase : SuiteCase {
  std::variant<WireCheck, JudgedCheck> check;

  const WireCheck* wire() const { return std::get_if<WireCheck>(&check); }
  const JudgedCheck* judged() const { return std::get_if<JudgedCheck>(&check); }
  bool needsOwnStation() const;
};

// A case of requests over any client of the main session.
// `ruleId` is the anchor of its rule in docs/protocol.md, the first of the
// case's row in the table there.
ConformCase wireCase(std::string id, std::string ruleId, std::string rule,
                     std::vector<CaseStep> steps);
// A case whose steps must follow one another on one client.
ConformCase oneClientCase(std::string id, std::string ruleId, std::string rule,
                          std::vector<CaseStep> steps);
ConformCase judgedCase(std::string id, std::string ruleId, std::string rule,
                       Observation observation, Judge judge);

// What a case that needs --station-command needs it for, in words; empty
// for any other case.
std::string ownStationNeed(const ConformCase& c);

// `c` left out of a run for want of --station-command.
LeftOut leftOutFor(const ConformCase& c);

// The station suite's case of `result`: every result of the station suite
// is of one of its cases.
const ConformCase& stationCase(const CaseResult& result);

// The verdicts explained, for `handset --help`.
std::string verdictHelpText();

}  // namespace basestation
