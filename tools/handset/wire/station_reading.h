// How the station reads a client, and where a client breaks the rules it
// relies on: on its turn the station receives once, at most 100 bytes,
// answers the first message in them and drops the rest. The checks judge a
// client from what it sends and when; the turns pair each reply with what
// the station read for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/handset/wire/wire_check.h"

namespace basestation {

// What a note says the client did.
enum class ClientNoteKind {
  kSplit,            // one message over several receives
  kPipelined,        // a request sent before the whole reply to the previous one
  kSeveralMessages,  // more than one message in one receive
  kWire,             // a case the wire check finds in the message: `flag` says which
};

// One rule broken: `kind` (with `flag` for kWire) says which, for code;
// clientNoteId names it for scripts. `text` tells people. A note says what
// the station may do whenever the timing falls so, unless the receives
// showed what it did.
struct ClientNote {
  ClientNote(ClientNoteKind noteKind, std::string noteText)
      : kind(noteKind), text(std::move(noteText)) {}
  ClientNote(WireFlag wireFlag, std::string noteText)
      : kind(ClientNoteKind::kWire), flag(wireFlag), text(std::move(noteText)) {}

  ClientNoteKind kind;
  WireFlag flag = WireFlag::kTrailingBytes;  // kWire only
  std::string text;
};

// The word naming a note's case wherever one is printed (JSON keys, the
// relay's notes, its summary); for kWire, the wire check's (wireFlagId).
const char* clientNoteId(const ClientNote& note);

// The checks for one client's session, fed each receive of either side in
// the order they happened.
class ClientChecks {
 public:
  // The notes on one receive from the client, as the station will read it,
  // each case once. `segments`: the data segments the receive's bytes came
  // in (receiveCounted), -1 when not known. More segments than messages
  // started in the bytes is a message sent in pieces, even when one receive
  // read it whole; not known, a split is seen only across receives.
  std::vector<ClientNote> request(std::string_view bytes, int segments = -1);
  // One receive from the station: replies that arrived.
  void reply(std::string_view bytes);

 private:
  std::string pending_;   // sent since the last reply: what the station reads next
  std::string answered_;  // a cut piece the station read and answered alone
  std::string replying_;  // a reply not whole yet
};

// One of the station's turns as the relay tells it from the two sides'
// receives: the station reads everything the client sent since the previous
// reply (at most 100 bytes; the rest waits for a later turn) and answers it.
struct StationTurn {
  enum class Kind {
    kAnswered,    // `reply` answered `request`
    kUnanswered,  // `request` got no reply before the session ended
    kUnasked,     // `reply` came with nothing sent to read (a half-closed client)
    kAfterClose,  // `reply` came after the client closed or reset, nothing left to read
    kNotKept,     // `dropped` bytes the client sent beyond what is kept unread
  };
  Kind kind = Kind::kAnswered;
  std::string request;
  std::string reply;
  bool replyWhole = true;   // false: cut short, or bytes that never made a message
  std::size_t dropped = 0;  // kNotKept: how many
};

// The station's turns of one session, each told once it is decided. The
// state kept is bounded whatever the traffic.
class StationTurns {
 public:
  // One receive from the client (a reply still cut short ends with it: the
  // client took it as the whole).
  std::vector<StationTurn> request(std::string_view bytes);
  // One receive from the station.
  std::vector<StationTurn> reply(std::string_view bytes);
  // The client closed or reset its connection.
  void clientClosed() { closed_ = true; }
  // The session is over: what is left undecided.
  std::vector<StationTurn> end();

 private:
  void closeReply(std::vector<StationTurn>& turns, bool whole, std::size_t size);

  std::string pending_;      // sent and not read yet
  std::size_t notKept_ = 0;  // bytes beyond the most kept unread
  std::string reading_;      // what the station read for the reply in replying_
  std::string replying_;     // a reply not whole yet
  bool closed_ = false;
};

// The most unread client bytes a StationTurns keeps: far more than a client
// that waits for its replies ever has outstanding.
constexpr std::size_t kMaxUnreadKept = 64 * 1024;

// How many whole messages follow one another from the start of `bytes`.
int wholeMessages(std::string_view bytes);

// Bytes that may be the first piece of a request still coming: no whole
// message, and short of the longest one.
bool cutShort(std::string_view bytes);

}  // namespace basestation
