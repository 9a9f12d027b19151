// The relay's last word on each client: its requests, its replies, how its
// session ended and its notes, counted by kind.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/handset/relay/live_view.h"

namespace basestation {

struct ClientSummary {
  int client;
  int requests;
  int replies;
  int byRelay;  // of the replies, those --replace-reply wrote
  std::string end;
  std::map<std::string, int> notes;  // how many of each kind
};

// Emits each summary on `view`, in client order; true when a client had
// notes.
bool emitSummaries(std::vector<ClientSummary> summaries, LiveView& view);

}  // namespace basestation
