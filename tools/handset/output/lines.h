// What the handset prints: reply lines (readable or JSON), decode notes and
// the load summary. Pure formatting; the waiting spinner is in spinner.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/handset/output/json.h"
#include "tools/handset/wire/request_reply.h"

namespace basestation {

// The reply of a finished exchange: its readable form, preceded by the
// received wire text and a tab when `showWire` is set.
std::string replyLine(const RequestReply& exchange, bool showWire);

// The readable form of wire bytes given offline, followed by the texts of
// their notes (inspectWire), each once.
std::string decodeLine(std::string_view wire);

// The same as one JSON object: name, argument, param1, param2, wire, and
// notes, the ids of the notes, each once.
JsonObject decodeJson(std::string_view wire);

// One call of a load run that got its reply.
struct CallRecord {
  std::string replyName;
  bool echoed = false;  // the reply repeated the call's number and integers
  Clock::duration latency{};
  bool reconnected = false;  // sent again on a new connection
};

// One handset of a load run: its answered calls, and why it stopped early.
struct ClientRecord {
  std::vector<CallRecord> calls;
  std::string failure;                 // empty when every call was answered
  std::vector<std::string> sentAgain;  // why each call sent again was
};

struct LatencySummary {
  double min = 0;
  double p50 = 0;  // the median: the mean of the middle two for an even count
  double p90 = 0;
  double p99 = 0;
  double max = 0;
};

// Percentiles interpolate linearly between the two nearest samples, so p50 is
// the median. nullopt for no samples.
std::optional<LatencySummary> summarizeLatency(std::vector<double> seconds);

// The table printed after a load run of `calls` calls per client.
std::string formatLoadReport(const std::vector<ClientRecord>& clients, int calls,
                             const std::string& number, Clock::duration elapsed);

// The same summary as one JSON object: replies by name, latency percentiles
// and each handset's count, median (in seconds) and calls sent again.
std::string formatLoadJson(const std::vector<ClientRecord>& clients, int calls,
                           const std::string& number, Clock::duration elapsed);

// One reply as a JSON object: name, argument, param1, param2, wire (every
// byte received) and seconds (from the request's send to the whole reply).
JsonObject replyJson(const RequestReply& exchange);

}  // namespace basestation
