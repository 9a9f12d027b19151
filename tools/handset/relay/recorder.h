// A client's session written as a `handset script` that replays it: each
// station turn a line, what the station read as the request in the words of the command line where
// they give its exact bytes, otherwise raw; each reply expected in words where they express it
// exactly, otherwise as raw bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/handset/wire/station_reading.h"

namespace basestation {

// The script words that send exactly `wire`: cnx, call or send where they
// give those bytes, otherwise raw.
std::string requestWords(std::string_view wire);

// The expected-reply words that `wire`, one reply, must match: every field in
// words when the reply is one message as the encoder writes it, otherwise
// raw and its bytes.
std::string replyWords(std::string_view wire);

// Where client `client`'s recording goes when the relay records to `path`:
// the first client's to `path`, client N's to `path` with ".N" before its
// extension (session.txt, session.2.txt, ...; a name without one gets ".N"
// at its end).
std::string recordingPath(const std::string& path, int client);

// The most bytes of one station receive an unasked-reply comment shows, and
// how many receives of one run of them it shows before it only counts.
constexpr std::size_t kUnaskedShownBytes = 200;
constexpr int kUnaskedShownReceives = 8;

// One client's session as it goes, written turn by turn as each is decided
// (a reply paired with what the station read for it), so nothing of the
// session is kept beyond the turn under way. No line but a comment is longer
// than a script line may be.
class SessionRecording {
 public:
  // `header` is the first comment line.
  explicit SessionRecording(const std::string& header);
  // One receive from the client.
  void request(std::string_view bytes);
  // One receive from the station.
  void reply(std::string_view bytes);
  // The relay answered the next turn for the station: `note` goes before
  // its line, as a comment (one line, no line end in it); with `directive`
  // (close, reset) the turn got no reply but that, as serve plays it.
  void answered(const std::string& note, std::string directive = "") {
    answerNote_ = note;
    answerDirective_ = std::move(directive);
  }
  // The client closed or reset its connection: replies with nothing left to
  // read are the station's, not the client's, from now on.
  void clientClosed();
  // The client left while held for the station: what it sent was never
  // forwarded, and its recording says so instead of "no reply came".
  void leftHeld() { leftHeld_ = true; }
  // The session is over: what was left undecided.
  void end();
  // The lines decided since the last take, to write out.
  std::string take();

 private:
  void write(const StationTurn& turn);
  void endRun();

  StationTurns turns_;
  std::string lines_;
  int runReceives_ = 0;         // replies in the current run of unasked ones
  std::size_t runUnshown_ = 0;  // bytes of that run not shown
  bool leftHeld_ = false;
  std::string answerNote_;  // for the next turn answered or unanswered
  std::string answerDirective_;
};

}  // namespace basestation
