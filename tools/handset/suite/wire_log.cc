/*
 * Turns wire events into text lines and keeps logs of them. eventLine() builds a line around
 * eventWhat(); add() measures each event with it and text() writes with it, so textSize() is known
 * without building the text. append() and mergeLogs() go through add(), which keeps that count
 * right.
 */
#include "tools/handset/suite/wire_log.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

long long logMicros(double seconds) {
  // To the nearest microsecond: 0.0123456 s gives 12346.
  return std::llround(seconds * 1e6);
}

double eventSeconds(const WireEvent& event) {
  return static_cast<double>(event.micros) / 1e6;
}

std::string eventWhat(const WireEvent& event) {
  switch (event.act) {
    case WireAct::kRequest:
      return "> " + escape(event.bytes);
    case WireAct::kReply:
      return "< " + escape(event.bytes);
    case WireAct::kClose:
      return "close";
    case WireAct::kHalfClose:
      return "half-close";
    case WireAct::kReset:
      return "reset";
    case WireAct::kClosedByStation:
      return "closed by the station";
    case WireAct::kClosedByClient:
      return "closed by the client";
    case WireAct::kFailed:
      // Nothing is put between the two, so `words` must bring its own separator when bytes follow.
      return event.words + escape(event.bytes);
    case WireAct::kServed:
      return "";
    case WireAct::kConnected:
    case WireAct::kNote:
    case WireAct::kStationEnded:
    case WireAct::kCut:
      break;
  }
  return event.words;
}

std::string eventLine(const WireEvent& event) {
  // A cut has no time or client, so it returns before either is written.
  if (event.act == WireAct::kCut) return event.words;
  const std::string at = formatFixed(eventSeconds(event), 3);
  if (event.act == WireAct::kStationEnded) return at + " station ended: " + event.words;
  const std::string what = eventWhat(event);
  return at + " client " + std::to_string(event.client) + (what.empty() ? "" : " " + what);
}

void WireLog::add(WireEvent event) {
  if (frozen_) return;
  // The 1 is the newline text() adds; measured before the event is moved away.
  textSize_ += eventLine(event).size() + 1;
  events_.push_back(std::move(event));
}

void WireLog::append(const WireLog& other) {
  // `other` must not be this log: add() grows events_ during the walk.
  for (const WireEvent& event : other.events_) add(event);
}

std::string WireLog::text() const {
  std::string text;
  for (const WireEvent& event : events_) text += eventLine(event) + "\n";
  return text;
}

WireLog mergeLogs(const std::vector<WireLog>& logs) {
  std::vector<WireEvent> events;
  for (const WireLog& log : logs) {
    events.insert(events.end(), log.events().begin(), log.events().end());
  }
  // Events of the same microsecond keep the order of `logs`.
  std::stable_sort(events.begin(), events.end(),
                   [](const WireEvent& a, const WireEvent& b) { return a.micros < b.micros; });
  // Starts unfrozen, even when the logs merged are final.
  WireLog merged;
  for (WireEvent& event : events) merged.add(std::move(event));
  return merged;
}

}  // namespace basestation
