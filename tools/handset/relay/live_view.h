// The relay's live view: one line (or JSON object) an event on standard
// output, timed from the relay's start, and its messages on standard error,
// each through a queue so a slow reader never holds the traffic. Lines a
// reader did not take in time are counted in a line of the same format
// (with --json, a `dropped` event); the end events are never dropped.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "tools/handset/output/json.h"
#include "tools/handset/output/queued_output.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// How much of a receive a live line shows (quoted, cut with cutBytes): a
// few of the longest messages.
constexpr std::size_t kShownBytes = 200;

class LiveView {
 public:
  LiveView(bool json, std::FILE* out, std::FILE* err);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // The line (or object) of one event of `client` (0: the relay's own):
  // `text` in words after the event's name; `keys` adds the event's own
  // keys to its JSON object.
  void emit(int client, const std::string& event, const std::string& text,
            const std::function<void(JsonObject&)>& keys = nullptr);
  // emit for an event that ends a client's account (recorded, summary):
  // never dropped, however far behind the reader is.
  void emitEnd(int client, const std::string& event, const std::string& text,
               const std::function<void(JsonObject&)>& keys = nullptr);
  // A message on standard error, named as the relay's.
  void tell(const std::string& text);
  // Waits until everything queued is written; says on standard error how
  // many lines the live view dropped, if any. False when it dropped any.
  bool finish();

 private:
  // The line (or object) of one event, with its line end.
  std::string line(double t, int client, const std::string& event, const std::string& text,
                   const std::function<void(JsonObject&)>& keys) const;

  bool json_;
  Clock::time_point start_ = Clock::now();
  QueuedOutput out_;
  QueuedOutput err_;
};

// The fields of the first message in `bytes`, as the station (or the
// client) reads them, for a JSON object.
void messageKeys(JsonObject& object, std::string_view bytes);

}  // namespace basestation
