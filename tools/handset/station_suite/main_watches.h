// The main session's two lone watches: the client that falls silent, and
// the eleventh client that asks once the ten are held.
#pragma once

#include <memory>

#include "tools/handset/station_suite/main_stage.h"

namespace basestation {

// The silent client: nothing may arrive while the others run, nor for a
// whole round of turns after its last request.
void watchSilence(MainStage& stage, ClientConnection& line, CaseResult& result);

// An eleventh client, once the ten are held and their first rounds seen;
// returned so that it resets with the others at the session's end.
std::unique_ptr<ClientConnection> runEleventh(MainStage& stage, SocketAddress* address,
                                              CaseResult& result);

}  // namespace basestation
