// handset serve's listening side: accepts clients on [HOST:]PORT and plays
// the script for each on a thread of its own, until Ctrl-C or SIGTERM, or
// with --once until the session that plays the script's last section ends.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/cli/listen_options.h"
#include "tools/handset/serve/serve_report.h"
#include "tools/handset/serve/station_script.h"

namespace basestation {

// Clients served at once; one more is accepted and closed at once, so a
// crowd cannot grow the threads or the memory without bound.
constexpr int kMaxServedClients = 64;

struct ServeConfig {
  ListenOptions listen;       // without a port: the station's own
  double timeoutSeconds = 0;  // for each request, and for a reply's send
  std::string name;           // the script, as messages name it
};

// Serves until done; the exit status (0 every client held every line, 1
// otherwise or when it cannot listen, 130 after Ctrl-C, 143 after SIGTERM).
// The Nth connection plays `sections`' Nth, later ones the last; --once ends
// after the connection that plays the last. Says on `err` where it listens
// once it does.
int serveClients(const ServeConfig& config, const std::vector<std::vector<ServeStep>>& sections,
                 ServeReport& report, std::FILE* err);

}  // namespace basestation
