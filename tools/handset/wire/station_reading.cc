#include "tools/handset/wire/station_reading.h"

#include <algorithm>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/wire/wire_check.h"

namespace basestation {

namespace {

// Bytes that are the start of a message cut short: more may yet make it
// whole (a field runs past them, nothing else is wrong).
bool cutMessage(std::string_view bytes) {
  if (bytes.empty() || completeMessageSize(bytes) != 0 || bytes.size() >= kMaxWireSize) {
    return false;
  }
  // A name cut short is no name of the protocol yet.
  const std::vector<WireNote> notes = inspectWire(bytes);
  return std::all_of(notes.begin(), notes.end(), [](const WireNote& note) {
    return note.flag == WireFlag::kPastEnd || note.flag == WireFlag::kUnknownName;
  });
}

// The messages started in `bytes`: the whole ones and a cut rest.
int messagesStarted(std::string_view bytes) {
  int count = 0;
  while (const std::size_t size = completeMessageSize(bytes)) {
    ++count;
    bytes.remove_prefix(size);
  }
  return bytes.empty() ? count : count + 1;
}

void appendKept(std::string& to, std::string_view bytes, std::size_t most) {
  to.append(bytes.data(), std::min(bytes.size(), most - std::min(most, to.size())));
}

const char* const kSplitMay =
    "one message split over several receives: the station may read each piece as a request of "
    "its own and answer each, whenever the timing falls so";
const char* const kSplitSeen =
    "one message split over several receives: the station read the first piece alone as a "
    "request of its own and answered it";
const char* const kSplitSent =
    "one message sent in pieces, their segments read in one receive: the station may read "
    "each piece as a request of its own and answer each, whenever the timing falls so";
const char* const kPipelined =
    "a request sent before the whole reply to the previous one arrived: the station may read "
    "both in one receive and answer only the first, whenever the timing falls so";

}  // namespace

const char* clientNoteId(const ClientNote& note) {
  switch (note.kind) {
    case ClientNoteKind::kSplit:
      return "split";
    case ClientNoteKind::kPipelined:
      return "pipelined";
    case ClientNoteKind::kSeveralMessages:
      return "several_messages";
    case ClientNoteKind::kWire:
      return wireFlagId(note.flag);
  }
  return "";
}

int wholeMessages(std::string_view bytes) {
  int count = 0;
  while (const std::size_t size = completeMessageSize(bytes)) {
    ++count;
    bytes.remove_prefix(size);
  }
  return count;
}

bool cutShort(std::string_view bytes) {
  return completeMessageSize(bytes) == 0 && bytes.size() < kMaxWireSize;
}

std::vector<ClientNote> ClientChecks::request(std::string_view bytes, int segments) {
  std::vector<ClientNote> notes;
  // A request is one send, and a small send one segment: more segments than
  // messages show a send in pieces, whatever one receive made of them.
  const bool inPieces = segments > messagesStarted(bytes);
  // A reply cut short ends here: the client took it for the whole. Sent
  // while more of it could still come, this request is early.
  const bool early = cutMessage(replying_);
  replying_.clear();

  if (!pending_.empty()) {
    // Unread still: the station reads these bytes with the earlier ones
    // when both have arrived at its turn, apart when the turn falls between.
    if (cutMessage(pending_) && completeMessageSize(pending_ + std::string(bytes)) != 0) {
      appendKept(pending_, bytes, 2 * kMaxWireSize);
      notes.push_back({ClientNoteKind::kSplit, kSplitMay});
      return notes;
    }
    notes.push_back({ClientNoteKind::kPipelined, kPipelined});
  } else {
    // The rest of a piece the station answered alone is a split, also
    // while that answer is still coming: sent early only as the split made it.
    const bool finishes =
        !answered_.empty() && completeMessageSize(answered_ + std::string(bytes)) != 0;
    answered_.clear();
    if (finishes) {
      pending_ = std::string(bytes.substr(0, 2 * kMaxWireSize));
      notes.push_back({ClientNoteKind::kSplit, kSplitSeen});
      return notes;
    }
    if (early) notes.push_back({ClientNoteKind::kPipelined, kPipelined});
  }
  appendKept(pending_, bytes, 2 * kMaxWireSize);
  if (inPieces) {
    notes.insert(notes.begin(), {ClientNoteKind::kSplit, kSplitSent});
    // The first pieces of a message whose rest is still coming: cut only
    // as the split cut them.
    if (cutMessage(bytes)) return notes;
  }

  for (const WireNote& note : inspectWire(bytes)) {
    // One note a case per receive: a cut message misses every later field.
    if (std::any_of(notes.begin(), notes.end(), [&](const ClientNote& n) {
          return n.kind == ClientNoteKind::kWire && n.flag == note.flag;
        })) {
      continue;
    }
    if (note.flag != WireFlag::kTrailingBytes) {
      notes.push_back({note.flag, "malformed request: " + note.text});
      continue;
    }
    const std::size_t first = completeMessageSize(bytes);
    if (wholeMessages(bytes.substr(first)) > 0) {
      notes.push_back({ClientNoteKind::kSeveralMessages,
                       "more than one message in one receive: the station reads the first and "
                       "ignores the rest"});
    } else {
      notes.push_back({note.flag, note.text + " by the station"});
    }
  }
  return notes;
}

void ClientChecks::reply(std::string_view bytes) {
  if (replying_.empty()) {
    // The first byte of a reply: the station has read what was pending. A
    // cut piece it read alone is kept, to tell a split that it saw.
    answered_ = cutMessage(pending_) ? pending_ : std::string();
    pending_.clear();
  }
  // Only what follows the last whole reply is kept; bytes that never make a
  // message (a station of someone else's) end a reply once they are too long
  // for one.
  const std::string joined = replying_ + std::string(bytes);
  std::string_view rest = joined;
  while (const std::size_t size = completeMessageSize(rest)) rest.remove_prefix(size);
  replying_ = rest.size() >= kMaxWireSize ? std::string() : std::string(rest);
}

std::vector<StationTurn> StationTurns::request(std::string_view bytes) {
  std::vector<StationTurn> turns;
  if (!replying_.empty()) closeReply(turns, false, replying_.size());
  const std::size_t before = pending_.size();
  appendKept(pending_, bytes, kMaxUnreadKept);
  notKept_ += bytes.size() - (pending_.size() - before);
  return turns;
}

std::vector<StationTurn> StationTurns::reply(std::string_view bytes) {
  std::vector<StationTurn> turns;
  while (!bytes.empty()) {
    if (replying_.empty()) {
      if (pending_.empty()) {
        // Nothing was there to read: the station answered a zero-byte
        // receive, or bytes it had read earlier.
        StationTurn turn;
        turn.kind = closed_ ? StationTurn::Kind::kAfterClose : StationTurn::Kind::kUnasked;
        turn.reply = std::string(bytes);
        turns.push_back(std::move(turn));
        return turns;
      }
      const std::size_t read = std::min(pending_.size(), kRequestBufferSize);
      reading_ = pending_.substr(0, read);
      pending_.erase(0, read);
    }
    const std::size_t before = replying_.size();
    const std::size_t take = std::min(bytes.size(), kMaxWireSize - before);
    replying_.append(bytes.data(), take);
    if (const std::size_t size = completeMessageSize(replying_)) {
      // The rest of the receive that made the reply whole goes with it, as
      // it came (one send of the station), while it fits in a reply.
      if (take == bytes.size()) {
        closeReply(turns, true, replying_.size());
        return turns;
      }
      bytes.remove_prefix(size - before);
      closeReply(turns, true, size);
      continue;
    }
    bytes.remove_prefix(take);
    if (replying_.size() >= kMaxWireSize) closeReply(turns, false, replying_.size());
  }
  return turns;
}

std::vector<StationTurn> StationTurns::end() {
  std::vector<StationTurn> turns;
  if (!replying_.empty()) closeReply(turns, false, replying_.size());
  while (!pending_.empty()) {
    const std::size_t read = std::min(pending_.size(), kRequestBufferSize);
    StationTurn turn;
    turn.kind = StationTurn::Kind::kUnanswered;
    turn.request = pending_.substr(0, read);
    pending_.erase(0, read);
    turns.push_back(std::move(turn));
  }
  if (notKept_ > 0) {
    StationTurn turn;
    turn.kind = StationTurn::Kind::kNotKept;
    turn.dropped = notKept_;
    notKept_ = 0;
    turns.push_back(std::move(turn));
  }
  return turns;
}

void StationTurns::closeReply(std::vector<StationTurn>& turns, bool whole, std::size_t size) {
  StationTurn turn;
  turn.request = std::move(reading_);
  turn.reply = replying_.substr(0, size);
  turn.replyWhole = whole;
  turns.push_back(std::move(turn));
  reading_.clear();
  replying_.clear();
}

}  // namespace basestation
