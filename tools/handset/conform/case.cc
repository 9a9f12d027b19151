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

bool needsOwnStation(Observation observation) {
  switch (observation) {
    case Observation::kSilence:
    case Observation::kFirstRounds:
    case Observation::kEleventhClient:
      return false;
    default:
      return true;
  }
}

bool ConformCase::needsOwnStation() const {
  return judged() != nullptr && basestation::needsOwnStation(judged()->observation);
}

ConformCase wireCase(std::string id, std::string ruleId, std::string rule,
                     std::vector<CaseStep> steps) {
  return ConformCase{std::move(id), std::move(ruleId), std::move(rule),
                     WireCheck{std::move(steps), false}};
}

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

std::string ownStationNeed(const ConformCase& c) {
  if (!c.needsOwnStation()) return "";
  switch (c.judged()->observation) {
    case Observation::kThreeClients:
      return "three clients waiting at a fresh station's start";
    case Observation::kHalfClose:
      return "a fresh station whose one client half-closes";
    case Observation::kPortTaken:
      return "a station started on a port the suite holds";
    default:
      return "the end of the station's run, its lines and exit status, seen only of a station "
             "the suite starts";
  }
}

std::string rulePointer(const ConformCase& c) {
  return "docs/protocol.md#" + c.ruleId;
}

}  // namespace basestation
