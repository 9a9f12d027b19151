// What `handset relay` is told on its command line beyond where it listens:
// what it records, and the faults it plays on a client's session.
#pragma once

#include <string>

#include "protocol/station_constants.h"

namespace basestation {

// The gap between the two pieces of a split reply (--split-replies): long
// enough that the client reads them in two receives.
constexpr int kSplitGapMillis = 5;

// The faults, each for one of a client's error paths; 0 leaves it off.
struct RelayFaults {
  int delayMillis = 0;        // --delay-replies MS: a client's reply timeout
  bool splitReplies = false;  // --split-replies: a reply read in pieces
  int resetAfter = 0;         // --reset-after N: the station vanishing mid-session
  int dropRequest = 0;        // --drop-request N: a connection closed with no reply
};

// Where it listens, and --once, are ListenOptions, shared with serve.
struct RelayOptions {
  std::string recordPath;  // --record FILE: empty for none
  int waitStationSeconds = 0;  // --wait-station SECONDS: how long a client is held
  RelayFaults faults;
};

}  // namespace basestation
