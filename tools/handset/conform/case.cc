/*
 * Builds the cases of the suite and tells which session and station each one needs. A case carries
 * either wire steps, to be exchanged with the station, or an observation with the judge that rules
 * on it. Session and need are not stored in the case: they are looked up in kObservations through
 * the observation, and a case without one falls back to the main session and no need. The lookup
 * indexes the table by the enum's value, so the order of the rows matters and is checked at
 * compile time.
 */
#include "tools/handset/conform/case.h"

#include <utility>

namespace basestation {

CaseStep exchange(std::string send, std::string expect) {
  return CaseStep{CaseStep::Type::kExchange, std::move(send), std::move(expect)};
}

CaseStep receiveOnly(std::string expect) {
  return CaseStep{CaseStep::Type::kReceive, "", std::move(expect)};
}

CaseStep anyReply(std::string send) {
  return CaseStep{CaseStep::Type::kAnyOneMessage, std::move(send), ""};
}

namespace {

// Every one of them is seen only at a station the suite starts.
constexpr char kEndOfRunNeed[] =
    "the end of the station's run, its lines and exit status, seen only of a station the suite "
    "starts";

// One row an observation, in the enum's order.
constexpr ObservationFacts kObservations[] = {
    {Observation::kSilence, Session::kMain, nullptr},
    {Observation::kFirstRounds, Session::kMain, nullptr},
    {Observation::kEleventhClient, Session::kMain, nullptr},
    {Observation::kEndAfterPending, Session::kMain, kEndOfRunNeed},
    {Observation::kThreeClients, Session::kThreeClients,
     "three clients waiting at a fresh station's start"},
    {Observation::kEndAfterIdle, Session::kThreeClients, kEndOfRunNeed},
    {Observation::kHalfClose, Session::kHalfClose, "a fresh station whose one client half-closes"},
    {Observation::kEndAfterOrderly, Session::kHalfClose, kEndOfRunNeed},
    {Observation::kPortTaken, Session::kPortTaken, "a station started on a port the suite holds"},
};

// factsOf() indexes by enum value, so a swapped or missing row would hand out another
// observation's facts. `i` ends as the number of rows: with kPortTaken at 8, nine are required.
// The count hangs on kPortTaken, which therefore has to stay the last enumerator.
constexpr bool rowsInEnumOrder() {
  int i = 0;
  for (const ObservationFacts& row : kObservations) {
    if (static_cast<int>(row.observation) != i++) return false;
  }
  return i == static_cast<int>(Observation::kPortTaken) + 1;
}
static_assert(rowsInEnumOrder(), "kObservations: one row an observation, in the enum's order");

}  // namespace

// No range check: the observation must be one that has a row. The reference is into a constant
// table and stays valid for the whole run.
const ObservationFacts& factsOf(Observation observation) {
  return kObservations[static_cast<int>(observation)];
}

// Not the same question as session(): kEndAfterPending belongs to the main session and still needs
// a station the suite starts.
bool ConformCase::needsOwnStation() const {
  return judged() != nullptr && factsOf(judged()->observation).ownStationNeed != nullptr;
}

Session ConformCase::session() const {
  return judged() != nullptr ? factsOf(judged()->observation).session : Session::kMain;
}

ConformCase wireCase(std::string id, std::string ruleId, std::string rule,
                     std::vector<CaseStep> steps) {
  return ConformCase{std::move(id), std::move(ruleId), std::move(rule),
                     WireCheck{std::move(steps), false}};
}

// Differs from wireCase() only in the flag that ends the WireCheck, true here.
ConformCase oneClientCase(std::string id, std::string ruleId, std::string rule,
                          std::vector<CaseStep> steps) {
  return ConformCase{std::move(id), std::move(ruleId), std::move(rule),
                     WireCheck{std::move(steps), true}};
}

ConformCase judgedCase(std::string id, std::string ruleId, std::string rule,
                       Observation observation, Judge judge) {
  return ConformCase{std::move(id), std::move(ruleId), std::move(rule),
                     JudgedCheck{observation, judge}};
}

// needsOwnStation() guards both pointers used here: judged() is null for a wire case, and a null
// ownStationNeed must not reach the std::string constructor.
std::string ownStationNeed(const ConformCase& c) {
  return c.needsOwnStation() ? factsOf(c.judged()->observation).ownStationNeed : "";
}

std::string rulePointer(const ConformCase& c) {
  return "docs/protocol.md#" + c.ruleId;
}

}  // namespace basestation
