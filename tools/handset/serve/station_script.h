// The station's side of a handset script, as `handset serve` plays it: each
// request line is a request to expect and the reply to give, and directive
// lines (wait, silent, close, reset, half-close, pieces, expect-close) change
// how the next request line is answered. `connection` starts the section of
// the next connection.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace basestation {

// How the station ends its turn for a request, instead of or after a reply.
enum class TurnEnd { kReply, kSilent, kClose, kReset, kHalfClose };

// The word of `end`: the directive that asks for it ("reply" for none), and
// serve's action for a turn that ends so.
const char* endWord(TurnEnd end);

// One request line with the directives written before it.
struct ServeStep {
  int line = 0;                      // the request line's number
  bool anyRequest = false;           // `any`: whatever the client sends
  std::string request;               // the wire bytes expected (not for any)
  std::string words;                 // the request as written
  std::optional<std::string> reply;  // wire bytes to send; nullopt: as the station would
  bool rawReply = false;             // written `=> raw TEXT`: shown as wire text
  double delaySeconds = 0;           // wait N
  int pieces = 1;                    // pieces N
  TurnEnd end = TurnEnd::kReply;     // silent, close, reset, half-close
  bool expectClose = false;          // expect-close: the client leaves at this line
  double closeWithinSeconds = 0;     // expect-close within N (0: --timeout bounds it)
  int connection = 1;                // the section: which connection plays it
  // A section of only close or reset: the connection is ended as it comes,
  // before any request (a station that turns clients away).
  bool onConnect = false;
};

// A longer script is refused, so memory stays bounded whatever the file.
constexpr std::size_t kMaxServeSteps = 100000;
// A reply is sent in at most this many pieces (the longest message's bytes).
constexpr int kMaxPieces = 100;
// Keeps a scripted delay within what a test waits for.
constexpr double kMaxWaitSeconds = 3600;

// What reading one line adds: nothing, a directive (held for the next
// request line), or a request line.
class StationScriptReader {
 public:
  // Reads line `number` (its line end removed). False, with `error`, for a
  // line that cannot be played.
  bool add(std::string_view line, int number, std::string& error);
  // After the last line: false, with `error` and the first of them in
  // `line`, for directives left with no request line after them.
  bool finish(int& line, std::string& error);

  std::vector<ServeStep>& steps() { return steps_; }
  // The line the last error of add() is about, when not the line added (a
  // section left with nothing to play), else 0.
  int errorLine() const { return errorLine_; }

 private:
  bool addDirective(const std::vector<std::string>& words, int number, std::string& error);
  // Ends the section in play: false, with `error` and the line in `line`,
  // when it has nothing to play.
  bool endSection(int& line, std::string& error);

  std::vector<ServeStep> steps_;
  int connection_ = 1;         // the section being read
  std::size_t sectionAt_ = 0;  // its first step in steps_
  int sectionLine_ = 0;        // its connection line, 0 for the first
  int errorLine_ = 0;
  ServeStep pending_;          // the directives waiting for their request line
  int pendingLine_ = 0;        // the first of them, 0 when none
  int closedAt_ = 0;           // the request line a close or reset ended the session at
  const char* closedBy_ = "";  // the directive that ended it
};

// The steps of each section in order (connection 1's first).
std::vector<std::vector<ServeStep>> connectionSections(const std::vector<ServeStep>& steps);

// Reads a whole script from `file`, named `name` in errors. nullopt with
// every mistake written to `err` as the message "NAME:LINE: ...".
std::optional<std::vector<ServeStep>> readStationScript(std::FILE* file, const std::string& name,
                                                        std::FILE* err);

}  // namespace basestation
