#include "tools/handset/wire/station_reading.h"

#include <algorithm>

#include "protocol/message.h"
#include "tools/handset/wire/wire_check.h"

namespace basestation {

int wholeMessages(std::string_view bytes) {
  int count = 0;
  while (const std::size_t size = completeMessageSize(bytes)) {
    ++count;
    bytes.remove_prefix(size);
  }
  return count;
}

std::vector<ClientNote> ClientChecks::request(std::string_view bytes) {
  std::vector<ClientNote> notes;
  // The station answers every receive, so each counts as a request.
  const bool answered = unanswered_ == 0;
  ++unanswered_;

  if (!partial_.empty()) {
    const std::string joined = partial_ + std::string(bytes);
    if (completeMessageSize(joined) != 0) {
      partial_.clear();
      notes.push_back({"split",
                       "one message split over several receives: the station reads each piece as "
                       "a request of its own and answers each"});
      return notes;
    }
    // A cut piece followed by another that does not finish it: the first was
    // just malformed; this receive is judged afresh.
    partial_.clear();
  }
  if (!answered) {
    notes.push_back({"pipelined",
                     "a request sent before the reply to the previous one arrived: the station "
                     "reads both in one receive, or answers them on separate turns"});
  }
  if (completeMessageSize(bytes) == 0 && bytes.size() < kMaxWireSize) partial_ = std::string(bytes);

  for (const WireNote& note : inspectWire(bytes)) {
    // One note a case per receive: a cut message misses every later field.
    const std::string id = wireFlagId(note.flag);
    if (std::any_of(notes.begin(), notes.end(), [&](const ClientNote& n) { return n.id == id; })) {
      continue;
    }
    if (note.flag != WireFlag::kTrailingBytes) {
      notes.push_back({wireFlagId(note.flag), "malformed request: " + note.text});
      continue;
    }
    const std::size_t first = completeMessageSize(bytes);
    if (wholeMessages(bytes.substr(first)) > 0) {
      notes.push_back({"several_messages",
                       "more than one message in one receive: the station reads the first and "
                       "ignores the rest"});
    } else {
      notes.push_back({wireFlagId(note.flag), note.text + " by the station"});
    }
  }
  return notes;
}

void ClientChecks::reply(std::string_view bytes) {
  // A reply cut by TCP counts once it is whole; bytes that never make one
  // (a station of someone else's) count as one reply once they are too long.
  replying_ += bytes;
  int replies = 0;
  while (const std::size_t size = completeMessageSize(replying_)) {
    ++replies;
    replying_.erase(0, size);
  }
  if (replies == 0 && replying_.size() >= kMaxWireSize) {
    replies = 1;
    replying_.clear();
  }
  unanswered_ = std::max(0, unanswered_ - replies);
}

}  // namespace basestation
