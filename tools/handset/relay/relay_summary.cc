#include "tools/handset/relay/relay_summary.h"

#include <algorithm>

#include "tools/handset/output/json.h"

namespace basestation {

bool emitSummaries(std::vector<ClientSummary> summaries, LiveView& view) {
  bool notes = false;
  std::sort(summaries.begin(), summaries.end(),
            [](const ClientSummary& a, const ClientSummary& b) { return a.client < b.client; });
  for (const ClientSummary& s : summaries) {
    std::string listed;
    std::string json = "{";
    for (const auto& [id, count] : s.notes) {
      listed += (listed.empty() ? "" : ", ") + id + " " + std::to_string(count);
      json += (json.size() > 1 ? "," : "") + jsonString(id) + ":" + std::to_string(count);
    }
    json += "}";
    notes = notes || !s.notes.empty();
    view.emitEnd(
        s.client, "summary",
        std::to_string(s.requests) + " requests, " + std::to_string(s.replies) + " replies" +
            (s.byRelay > 0 ? " (" + std::to_string(s.byRelay) + " written by the relay)" : "") +
            ", ended: " + s.end + "; " + (listed.empty() ? "no notes" : "notes: " + listed),
        [&](JsonObject& o) {
          o.integer("requests", s.requests)
              .integer("replies", s.replies)
              .integer("by_relay", s.byRelay)
              .text("end", s.end)
              .raw("notes", json);
        });
  }
  return notes;
}

}  // namespace basestation
