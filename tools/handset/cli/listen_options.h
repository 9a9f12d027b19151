// Where `handset serve` and `handset relay` wait for clients, and whether
// they end with the first one: both commands read these options, so
// --listen and --once are each read into one place.
#pragma once

#include <optional>
#include <string>

namespace basestation {

struct ListenOptions {
  std::string host;         // --listen HOST:PORT; empty: every local address
  std::optional<int> port;  // --listen [HOST:]PORT (0: any free port); relay needs it
  bool once = false;        // --once: end after the first client's session
  // --accept-delay (serve): each connect waits this long for its accept.
  double acceptDelaySeconds = 0;
};

}  // namespace basestation
