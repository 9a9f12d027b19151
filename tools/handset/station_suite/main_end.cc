#include "tools/handset/station_suite/main_end.h"

#include "tools/handset/suite/wire_literals.h"

namespace basestation {

void endMainSession(MainStage& stage, CaseResult* endReset) {
  if (endReset == nullptr) {
    // Leaving with resets ends the run at the station's next turn, not a
    // round later.
    for (auto& line : stage.lines) line->reset();
    stage.station.finish();
    return;
  }
  for (auto& line : stage.lines) {
    line->logTo(&endReset->wireLog);
    std::string ignored;
    line->send(kCnxRqWire, ignored);
    line->reset();
  }
  judgeEndOfRun(stage.station, *endReset);
  stage.results.done();
  stage.results.decide(*endReset);
}

}  // namespace basestation
