// The cases of `handset conform`: what a station must do on the wire, in its
// schedule and at the end of its run, each with a stable id, a title and the
// exact bytes it sends and expects.
#pragma once

#include <string>
#include <vector>

namespace basestation {

// Where a case runs, which decides whether it needs a station of its own.
enum class CaseKind {
  kWire,          // its steps, over one connection of the main session
  kIdle,          // a connection that stops sending: nothing may arrive
  kSchedule,      // judged from the main session's first rounds
  kEleventh,      // a client beyond the ten the station holds
  kThreeClients,  // a fresh station and three clients waiting at its start
  kHalfClose,     // a fresh station and a client that half-closes
  kEndReset,      // the main session's clients reset with requests pending
  kEndResetIdle,  // the three clients reset with nothing pending
  kEndOrderly,    // the half-closed client closes
  kPortTaken,     // a station started on a port already taken
};

// Cases that need --station-command: they start a fresh station or end its run.
bool needsOwnStation(CaseKind kind);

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

// The rules a schedule case judges; the main session measures them all.
enum class ScheduleRule { kNone, kFirstServed, kOneAccept, kTenInTurn, kPassLength, kOneTurn };

struct ConformCase {
  std::string id;  // GROUP.NAME
  std::string title;
  CaseKind kind;
  std::vector<CaseStep> steps;  // kWire
  ScheduleRule rule = ScheduleRule::kNone;
  // kWire: the steps must follow one another on one client; otherwise each
  // is a request of its own and may go over any client.
  bool oneClient = false;
};

// Every case, grouped, in the order they are listed and reported.
const std::vector<ConformCase>& conformCases();

// The group of a case id, the part before its first dot.
std::string caseGroup(const std::string& id);

// The title of a group id, for reports.
std::string groupTitle(const std::string& group);

}  // namespace basestation
