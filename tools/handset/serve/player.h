// One client's session with `handset serve`: the script's request lines
// played in order from the first, each request checked against its line and
// answered as the line and its directives say. The connection is reached
// through ClientLink, so the rules run the same on a socket and in tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/handset/cli/serve_options.h"
#include "tools/handset/serve/station_script.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// The gap between a reply's pieces (the directive `pieces N`).
constexpr std::chrono::milliseconds kPiecePause{kPiecePauseMillis};

enum class ReceiveStatus { kBytes, kClosed, kTimedOut, kFailed, kStopped };

struct Received {
  ReceiveStatus status = ReceiveStatus::kFailed;
  std::string bytes;    // kBytes
  int socketError = 0;  // kFailed: the Windows Sockets number
  int segments = -1;    // kBytes: the data segments they came in; -1: not known
};

// The client's connection as the player uses it.
class ClientLink {
 public:
  virtual ~ClientLink() = default;
  // One receive (a bounded number of bytes), waiting until `deadline`;
  // kStopped once Ctrl-C was caught.
  virtual Received receive(Clock::time_point deadline) = 0;
  // Sends all of `bytes`: true, or false with the Windows Sockets number.
  virtual bool send(std::string_view bytes, int& socketError) = 0;
  // Waits `duration` watching the client, as the station's turn comes late:
  // kTimedOut once it has passed, or sooner kBytes (one receive the client
  // sent meanwhile), kClosed or kFailed (it left), kStopped (Ctrl-C).
  virtual Received watch(Clock::duration duration) = 0;
  // Waits `duration` without reading: the client has ended its sending, and
  // the station reads nothing until its next receive. kTimedOut once it has
  // passed, kStopped sooner (Ctrl-C).
  virtual Received waitOut(Clock::duration duration) = 0;
  // After a reply to a client whose close came during the turn: true when
  // its system refused the reply (a reset: it had closed, not half-closed
  // and still reading); false when it took it or the platform cannot tell.
  virtual bool replyRefused() = 0;
  virtual void close() = 0;      // in order
  virtual void reset() = 0;      // with a TCP reset
  virtual void halfClose() = 0;  // ends the sending side only
};

// What the station was doing when a client left: waiting before its reply,
// between the reply's pieces, keeping silent, or after the reply.
enum class During { kWait, kPieces, kSilent, kReply };

// "wait", "pieces", "silent", "reply", as reports name it.
const char* duringWord(During during);

// A client that left during a turn: how, and when. A close that came during
// a wait or between pieces is told at the next receive, as the station reads
// it; the turn went on to its reply meanwhile (`replyWentOut`).
struct Departure {
  ReceiveStatus how = ReceiveStatus::kClosed;  // kClosed, or kFailed (a reset)
  int socketError = 0;                         // kFailed: the Windows Sockets number
  double seconds = 0;                          // from the request's arrival
  During during = During::kReply;
  bool replyWentOut = false;
  std::string text;  // how it is told
};

// How a turn's line failed, where it matters to what reports it: a request
// other than the line's (or after the script's last line), Ctrl-C, the
// client gone before its request, or any other way.
enum class TurnFailure { kNone, kRequestDiffers, kInterrupted, kClientClosed, kOther };

// What happened on a turn, for the report.
struct Turn {
  int client = 0;
  const ServeStep* step = nullptr;  // nullptr: after the script's last line
  std::string received;             // the request's bytes, if any came
  bool requestCame = false;
  std::string sent;               // the reply's bytes, if one was sent
  bool noReply = false;           // silent, or after a half-close
  double seconds = 0;             // from the request's arrival to the turn's end
  int piecesSent = 0;             // the pieces of the reply that went out
  std::optional<Departure> left;  // the client left during the turn
  std::string failure;            // empty when the line held
  TurnFailure failed = TurnFailure::kNone;
};

// Receives the player's reports; may be called from several clients' threads.
class ServeEvents {
 public:
  virtual ~ServeEvents() = default;
  virtual void connected(int client) = 0;
  virtual void turn(const Turn& turn) = 0;
  // `held`: every line held; `lines`: request lines played.
  virtual void ended(int client, bool held, int lines) = 0;
};

// Plays `steps` (one connection's section) for client number `client`: true
// when every line held. The client is judged as the station reads it (one
// receive is one request, sent after the previous reply) and its departure
// during a wait, silent or pieces fails the line unless expect-close holds
// it. A close (or half-close) during a wait or pieces does not stop the
// turn: the reply goes out, and the close is read at the next receive. The
// link is closed (or reset) when it returns.
bool playClient(int client, const std::vector<ServeStep>& steps, ClientLink& link,
                ServeEvents& events, Clock::duration timeout);

// `bytes` cut into `pieces` parts as even as can be (fewer for a shorter text).
std::vector<std::string_view> splitIntoPieces(std::string_view bytes, int pieces);

}  // namespace basestation
