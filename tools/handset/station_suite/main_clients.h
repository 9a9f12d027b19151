// The main session's clients: connected (client 1 alone first where the
// first rounds are judged), each running its queue of wire cases on a thread
// of its own, the eleventh beside them.
#pragma once

#include <memory>
#include <vector>

#include "tools/handset/station_suite/main_stage.h"
#include "tools/handset/station_suite/main_wire.h"

namespace basestation {

// What the clients are to run beside their wire cases: the silent client's
// case and the eleventh client's, each null when not selected.
struct MainWatches {
  CaseResult* silent = nullptr;
  CaseResult* eleventh = nullptr;
};

// Connects `lines` clients and runs each one's queue until every queue is
// done; the eleventh client is kept in `extra`. False, with `everything`
// decided, when the clients could not be had.
bool playClients(MainStage& stage, WirePlay& wire, std::size_t lines, const MainWatches& watches,
                 const std::vector<CaseResult*>& everything,
                 std::unique_ptr<ClientConnection>& extra);

}  // namespace basestation
