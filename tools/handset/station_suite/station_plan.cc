#include "tools/handset/station_suite/station_plan.h"

#include "protocol/station_constants.h"
#include "tools/handset/station_suite/case.h"
#include "tools/handset/station_suite/suite.h"
#include "tools/handset/system/command_marks.h"

namespace basestation {

namespace {

// The steps of the share that holds the table's first rows, and of any other.
constexpr std::size_t kFirstShareSteps = 4;
constexpr std::size_t kShareSteps = 12;

std::size_t stepsOf(const CaseResult* result) {
  return stationCase(*result).wire()->steps.size();
}

}  // namespace

Placement choosePlacement(bool ownStations, bool commandTakesPort, bool networksMade) {
  if (!ownStations) return Placement::kRunning;
  if (commandTakesPort) return Placement::kPorts;
  return networksMade ? Placement::kNamespaces : Placement::kInRow;
}

bool takesPort(const std::string& command) {
  return command.find(kPortMark) != std::string::npos;
}

std::string withPort(const std::string& command, int port) {
  return withMark(command, kPortMark, std::to_string(port));
}

MainPart wholeMainSession(const std::vector<CaseResult*>& wire, bool rounds, bool silence) {
  return MainPart{wire, rounds, silence};
}

std::vector<MainPart> splitMainSession(const std::vector<CaseResult*>& wire, bool rounds,
                                       bool silence) {
  std::vector<MainPart> parts;
  std::vector<CaseResult*> rest;
  if (rounds) {
    // Its clients each get a turn twice in the first rounds: what fits
    // there costs no time.
    MainPart held{{}, true, false};
    std::size_t steps = 0;
    bool full = false;
    for (CaseResult* result : wire) {
      const bool fits = caseGroup(result->suiteCase->id) != "wire" && !full &&
                        steps + stepsOf(result) <= 2 * STATION_CAPACITY;
      full = full || (caseGroup(result->suiteCase->id) != "wire" && !fits);
      if (fits) {
        held.wire.push_back(result);
        steps += stepsOf(result);
      } else {
        rest.push_back(result);
      }
    }
    parts.push_back(held);
  } else {
    rest = wire;
  }
  MainPart share;
  std::size_t steps = 0;
  bool first = true;
  for (CaseResult* result : rest) {
    const std::size_t limit = first ? kFirstShareSteps : kShareSteps;
    if (!share.wire.empty() && steps + stepsOf(result) > limit) {
      parts.push_back(share);
      share = MainPart{};
      steps = 0;
      first = false;
    }
    share.wire.push_back(result);
    steps += stepsOf(result);
  }
  if (!share.wire.empty()) parts.push_back(share);
  if (silence) {
    // With the first share, whose round of turns is short: its silence is
    // watched for a round.
    const std::size_t first = rounds ? 1 : 0;
    if (parts.size() == first) parts.push_back(MainPart{});
    parts[first].silence = true;
  }
  return parts;
}

}  // namespace basestation
