// A wire log as data: what happened on each connection of a case, when, in
// which direction, with the bytes. Both suites write it as it happens; the
// text log, the JSON and JUnit reports and the page's timeline are views of
// it, so nothing reads text back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace basestation {

// The most a case keeps of its wire log, in bytes of its text, whatever a
// peer sends.
constexpr std::size_t kWireLogCap = 256 * 1024;

// What happened. "Client" is the side that asks, "station" the side that
// answers, whichever of them the suite plays.
enum class WireAct {
  kConnected,        // the client connected; `words` "connected" or "connected to station N"
  kRequest,          // the client's bytes
  kReply,            // the station's bytes
  kClose,            // a close of the side the suite plays
  kHalfClose,        // a half-close of the side the suite plays
  kReset,            // a reset of the side the suite plays
  kClosedByStation,  // the station closed the connection
  kClosedByClient,   // the client closed the connection
  kFailed,           // the connection failed: `words` says how, then `bytes` (a send's)
  kServed,           // a reply the schedule counts, at its time, to its client
  kNote,             // words of the suite's own about the client
  kStationEnded,     // the station's run ended, as `words` describe it (no client)
  kCut,              // the log stops here, for `words` (no time, no client)
};

struct WireEvent {
  long long micros = 0;  // from the run's start
  int client = 0;        // the connection's number
  WireAct act = WireAct::kNote;
  std::string bytes;  // as they travel
  std::string words;
};

// Seconds from the run's start as the log keeps them, in microseconds: the
// text log shows milliseconds, but a whole session can fit in one of them
// and the page's timeline still has to tell its events apart.
long long logMicros(double seconds);
// The event's time in seconds.
double eventSeconds(const WireEvent& event);

// What a client's line says after "client N": "> BYTES", "< BYTES",
// "close", ...; empty for a reply the schedule counts.
std::string eventWhat(const WireEvent& event);
// The event's line of the text log, without its newline: "SECONDS client N
// WHAT", "SECONDS station ended: WORDS", or a cut's words alone.
std::string eventLine(const WireEvent& event);

class WireLog {
 public:
  // Adds `event`, unless the log is final.
  void add(WireEvent event);
  // Every event of `other` after those here.
  void append(const WireLog& other);

  const std::vector<WireEvent>& events() const { return events_; }
  bool empty() const { return events_.empty(); }
  // The size of text(), kept as events are added.
  std::size_t textSize() const { return textSize_; }
  // The text log: a line an event.
  std::string text() const;

  // The log is final, as its case's result is once decided: a connection
  // that goes on after its case (the lines reset as a session ends) adds
  // nothing more, so a row printed when decided stays as printed and no
  // thread reads a log that another is writing.
  void freeze() { frozen_ = true; }

 private:
  std::vector<WireEvent> events_;
  std::size_t textSize_ = 0;
  bool frozen_ = false;
};

// Wire logs of clients that ran side by side, as one log in time order.
WireLog mergeLogs(const std::vector<WireLog>& logs);

}  // namespace basestation
