// Where the suite's stations run and which cases each one takes: side by
// side, each in a private network or on a port of its own, or one after
// another on the one port; and the main session's cases split over stations
// so that the longest of them, not their sum, sets the run's length. Pure
// decisions, so they are tested without a station.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/suite/case_result.h"

namespace basestation {

enum class Placement {
  kRunning,     // the user's station at --host/--port: one session after another
  kInRow,       // stations the suite starts, one at a time on the one port
  kNamespaces,  // side by side, each in a private network on its own port 1810
  kPorts,       // side by side, each on a free port given to the command as {port}
};

// How the stations of a run are placed: `commandTakesPort` (the command has
// {port}) wins, as the user asked for it; then private networks where one can
// be made; else one station at a time.
Placement choosePlacement(bool ownStations, bool commandTakesPort, bool networksMade);

// True when `command` holds {port}.
bool takesPort(const std::string& command);
// `command` with every {port} replaced by `port`.
std::string withPort(const std::string& command, int port);

// One station's share of the main session.
struct MainPart {
  std::vector<CaseResult*> wire;  // its wire cases, in table order
  bool rounds = false;   // the ten clients' first rounds, the eleventh, the end after pending
  bool silence = false;  // the client that falls silent
};

// The main session's cases over stations side by side. A station serves one
// request a pass, so a share's length is about its steps: the one with the
// rounds takes the framing and malformed cases that fit in its first rounds
// (two steps a client), the others take the rest in table order, the first
// few alone so that the table's first rows come early; the silent client
// goes with the last. Each case stays whole on one station.
std::vector<MainPart> splitMainSession(const std::vector<CaseResult*>& wire, bool rounds,
                                       bool silence);

// Every case on one station, as when stations run one at a time.
MainPart wholeMainSession(const std::vector<CaseResult*>& wire, bool rounds, bool silence);

}  // namespace basestation
