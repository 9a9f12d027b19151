/*
 * Builds the station suite's cases and works out which of them can run only against a station the
 * suite starts. The builders move their strings into a case and fill its variant with either wire
 * steps or an observation and its judge, so the builder chosen settles which of wire() and
 * judged() gives a non-null pointer. For a judged case, the observation picks a row of one
 * constant table, and that row's text both marks the need and words the reason for leaving the
 * case out.
 */
#include "tools/handset/station_suite/case.h"

#include <utility>

#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

CaseStep exchange(std::string send, std::string expect) {
  return CaseStep{CaseStep::Type::kExchange, std::move(send), std::move(expect)};
}

CaseStep receiveOnly(std::string expect) {
  return CaseStep{CaseStep::Type::kReceive, "", std::move(expect)};
}

CaseStep anyReply(std::string send) {
  // The empty `expect` is no expectation of an empty reply: the type says that any whole message
  // will do.
  return CaseStep{CaseStep::Type::kAnyOneMessage, std::move(send), ""};
}

namespace {

// Every one of them is seen only at a station the suite starts.
constexpr char kEndOfRunNeed[] =
    "the end of the station's run, its lines and exit status, seen only of a station the suite "
    "starts";

// One row an observation, in the enum's order.
constexpr ObservationFacts kObservations[] = {
    {Observation::kSilence, nullptr},
    {Observation::kFirstRounds, nullptr},
    {Observation::kEleventhClient, nullptr},
    {Observation::kEndAfterPending, kEndOfRunNeed},
    {Observation::kThreeClients, "three clients waiting at a fresh station's start"},
    {Observation::kEndAfterIdle, kEndOfRunNeed},
    {Observation::kHalfClose, "a fresh station whose one client half-closes"},
    {Observation::kEndAfterOrderly, kEndOfRunNeed},
    {Observation::kPortTaken, "a station started on a port the suite holds"},
};

constexpr bool rowsInEnumOrder() {
  int i = 0;
  for (const ObservationFacts& row : kObservations) {
    if (static_cast<int>(row.observation) != i++) return false;
  }
  // The loop alone would pass a table cut short at its end, so the count is checked too:
  // kPortTaken is 8, so `i` must have reached 9. This holds only while kPortTaken is the last
  // enumerator.
  return i == static_cast<int>(Observation::kPortTaken) + 1;
}
static_assert(rowsInEnumOrder(), "kObservations: one row an observation, in the enum's order");

}  // namespace

const ObservationFacts& factsOf(Observation observation) {
  // The enum's value is the index, with no range check; the assertion above keeps row and value in
  // step.
  return kObservations[static_cast<int>(observation)];
}

bool ConformCase::needsOwnStation() const {
  // The null test comes first because a wire case has no observation to look up.
  return judged() != nullptr && factsOf(judged()->observation).ownStationNeed != nullptr;
}

ConformCase wireCase(std::string id, std::string ruleId, std::string rule,
                     std::vector<CaseStep> steps) {
  return ConformCase{{std::move(id), std::move(ruleId), std::move(rule), ""},
                     WireCheck{std::move(steps), false}};
}

ConformCase oneClientCase(std::string id, std::string ruleId, std::string rule,
                          std::vector<CaseStep> steps) {
  return ConformCase{{std::move(id), std::move(ruleId), std::move(rule), ""},
                     WireCheck{std::move(steps), true}};
}

ConformCase judgedCase(std::string id, std::string ruleId, std::string rule,
                       Observation observation, Judge judge) {
  return ConformCase{{std::move(id), std::move(ruleId), std::move(rule), ""},
                     JudgedCheck{observation, judge}};
}

std::string ownStationNeed(const ConformCase& c) {
  // The test also keeps a null `ownStationNeed` from reaching the std::string, which may not be
  // built from one.
  return c.needsOwnStation() ? factsOf(c.judged()->observation).ownStationNeed : "";
}

LeftOut leftOutFor(const ConformCase& c) {
  // The result refers to `c` by address, so the case must outlive it.
  return LeftOut{&c, "needs --station-command: " + ownStationNeed(c)};
}

const ConformCase& stationCase(const CaseResult& result) {
  // The cast is unchecked: a result whose case is not a ConformCase would be undefined behaviour
  // here.
  return static_cast<const ConformCase&>(*result.suiteCase);
}

std::string verdictHelpText() {
  // The limits come from the timing constants, so the help follows a change to them, shown to one
  // decimal.
  const std::string tight = formatFixed(kTightSeconds, 1), loose = formatFixed(kLooseSeconds, 1);
  return "conform's verdicts: OK, FAILED (a rule broken: expected and received bytes\n"
         "shown), NON-STRICT (a time off by more than " +
         tight + " s but at most " + loose +
         " s),\n"
         "INFORMATIONAL (what the station chose where the rules leave it open) or\n"
         "BLOCKED (not run: what it checks could not be observed; the case or event that\n"
         "caused it is named).\n";
}

}  // namespace basestation
