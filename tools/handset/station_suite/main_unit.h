// One unit of the main session's wire cases over a client's line: its
// requests sent, each reply judged, and the bytes that came unasked given to
// the case they belong to.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/station_suite/main_stage.h"

namespace basestation {

// A piece of work for one client: every step of a case whose steps must
// follow one another on one connection, or one step of any other case.
struct WireUnit {
  CaseResult* result;
  std::vector<const CaseStep*> steps;
};

// What one unit found, to be folded into its case; `ok` is false when the
// line is lost.
struct UnitRun {
  CaseResult found;
  Clock::time_point start;
  bool ok = true;
};

// Runs `unit` over `line`. Unasked bytes before its first request belong to
// `previous`, the case before it on the line; before any request at all, to
// `silent`, the silent client's case when this is that client (see
// takeStray). A `filler` only keeps the client's turns taken (see
// receiveReply in the source).
UnitRun playUnit(MainStage& stage, ClientConnection& line, const WireUnit& unit,
                 CaseResult* previous, CaseResult* silent, bool filler);

// Bytes that arrived unasked since the line's last reply, with the lines of
// the log that show them, go to `owner`, FAILED with `why` and the bytes:
// never into the log of the next case on the line.
void takeStray(MainStage& stage, ClientConnection& line, CaseResult& owner, const std::string& why);

}  // namespace basestation
