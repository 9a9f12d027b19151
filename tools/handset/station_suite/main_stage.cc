/*
 * Decides finished cases at once, or holds them until the session's first part is judged.
 */
#include "tools/handset/station_suite/main_stage.h"

namespace basestation {

void MainStage::release(const std::vector<CaseResult*>& cases) {
  const std::lock_guard<std::mutex> lock(heldMutex_);
  if (!othersConnected_ || (served.size() == 0 && !station.own())) {
    held_.insert(held_.end(), cases.begin(), cases.end());
  } else {
    results.decide(cases);
  }
}

void MainStage::setOthersConnected(bool connected) {
  const std::lock_guard<std::mutex> lock(heldMutex_);
  othersConnected_ = connected;
}

void MainStage::decideHeld() {
  // Reads held_ without heldMutex_, so the client threads must have been joined before.
  results.decide(held_);
}

}  // namespace basestation
