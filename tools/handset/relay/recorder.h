// A client's session written as a `handset script` that replays it: each
// request in the words of the command line where they give its exact bytes,
// otherwise raw; each reply expected in words where they express it exactly,
// otherwise as raw bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// One client's session as it goes.
class SessionRecording {
 public:
  // One receive from the client.
  void request(std::string_view bytes);
  // One receive from the station: it belongs to the oldest request whose
  // reply is not whole yet; bytes no request asked for become a comment.
  void reply(std::string_view bytes);
  // The script, with `header` as its first comment line.
  std::string script(const std::string& header) const;

 private:
  struct Turn {
    std::string request;
    std::string reply;
    std::string unasked;  // station bytes after this reply, before any request
  };
  std::vector<Turn> turns_;
};

}  // namespace basestation
