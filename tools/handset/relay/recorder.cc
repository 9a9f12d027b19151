#include "tools/handset/relay/recorder.h"

#include <utility>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// A word the script splitter keeps whole and reads back unchanged.
bool plainWord(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\'' || c == '"' || c == '\\' || c == '#') {
      return false;
    }
  }
  // Alone, this is the mark between a request and its reply.
  return text != "=>";
}

// The name as a script word: in quotes when it holds blanks.
std::string nameWord(std::string_view name) {
  if (plainWord(name)) return std::string(name);
  // Each byte must be a blank or plain by itself: A B becomes 'A B', while a name with a quote or
  // a tab gives up with an empty result.
  for (const char c : name) {
    if (c != ' ' && !plainWord(std::string_view(&c, 1))) return "";
  }
  return "'" + std::string(name) + "'";
}

// Candidate words for a message, empty when its text needs escapes.
std::string messageWords(const Message& message) {
  const std::string_view name = fieldText(message.command);
  const std::string_view argument = fieldText(message.argument);
  const std::string p1 = std::to_string(message.param1);
  const std::string p2 = std::to_string(message.param2);
  if (name == kCnxRq) return "cnx " + p1;
  const bool carries = carriesArgument(message.command);
  // An argument is checked only when the command carries one; whatever the words leave out shows
  // up in the byte comparison of requestWords.
  if (carries && !plainWord(argument)) return "";
  if (name == kCall) return "call " + std::string(argument) + " " + p1 + " " + p2;
  const std::string quotedName = nameWord(name);
  if (quotedName.empty()) return "";
  std::string words = "send " + quotedName;
  if (carries) words += " " + std::string(argument);
  words += " " + p1;
  if (carriesParam2(message.command)) words += " " + p2;
  return words;
}

}  // namespace

std::string requestWords(std::string_view wire) {
  const std::string words = messageWords(decodeMessage(wire));
  // The words stand only if they read back as these very bytes.
  if (!words.empty()) {
    const ScriptLine line = readScriptLine(words);
    if (line.kind == ScriptLineKind::kRequest && line.request.wire == wire) return words;
  }
  return std::string(kRawWord) + " " + wireWord(wire);
}

std::string replyWords(std::string_view wire) {
  const Message reply = decodeMessage(wire);
  // Decoding keeps the fields only, so bytes that the fields do not encode to exactly go raw.
  if (wireText(reply) == wire) {
    ExpectedReply expected;
    expected.name = std::string(fieldText(reply.command));
    if (carriesArgument(reply.command)) expected.argument = std::string(fieldText(reply.argument));
    expected.params.push_back(reply.param1);
    if (carriesParam2(reply.command)) expected.params.push_back(reply.param2);
    const std::string words = expectedText(expected);
    std::string error;
    const std::optional<ExpectedReply> back = parseExpectedReply(words, error);
    // The words must also parse back to the same fields, so text that the parser would read
    // differently goes raw too.
    if (back && !back->wire && back->name == expected.name && back->argument == expected.argument &&
        back->params == expected.params) {
      return words;
    }
  }
  return std::string(kRawWord) + " " + wireWord(wire);
}

std::string recordingPath(const std::string& path, int client) {
  if (client <= 1) return path;
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  const std::string suffix = "." + std::to_string(client);
  if (!hasExtension) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

SessionRecording::SessionRecording(const std::string& header) : lines_("# " + header + "\n") {}

void SessionRecording::request(std::string_view bytes) {
  for (const StationTurn& turn : turns_.request(bytes)) write(turn);
}

void SessionRecording::reply(std::string_view bytes) {
  for (const StationTurn& turn : turns_.reply(bytes)) write(turn);
}

void SessionRecording::clientClosed() {
  turns_.clientClosed();
}

void SessionRecording::end() {
  for (const StationTurn& turn : turns_.end()) write(turn);
  endRun();
}

std::string SessionRecording::take() {
  // Leaves lines_ empty, so each line is handed out once; the header comes with the first take.
  return std::exchange(lines_, std::string());
}

void SessionRecording::endRun() {
  if (runUnshown_ > 0) {
    lines_ += "# and " + std::to_string(runUnshown_) + " bytes more, not shown\n";
  }
  runReceives_ = 0;
  runUnshown_ = 0;
}

void SessionRecording::write(const StationTurn& turn) {
  using Kind = StationTurn::Kind;
  if (turn.kind == Kind::kUnasked || turn.kind == Kind::kAfterClose) {
    // Comments, as no request of the script brings them; a long run of them
    // (a flood, a half-closed client staying on) is shown in part.
    if (++runReceives_ > kUnaskedShownReceives) {
      runUnshown_ += turn.reply.size();
      return;
    }
    const std::string_view shown = std::string_view(turn.reply).substr(0, kUnaskedShownBytes);
    runUnshown_ += turn.reply.size() - shown.size();
    lines_ += turn.kind == Kind::kUnasked ? "# then, unasked: "
                                          : "# after the client closed, the station sent: ";
    lines_ += std::string(kRawWord) + " " + wireWord(shown) + "\n";
    return;
  }
  endRun();
  if (!answerNote_.empty() && (turn.kind == Kind::kAnswered || turn.kind == Kind::kUnanswered)) {
    lines_ += "# " + std::exchange(answerNote_, std::string()) + "\n";
  }
  switch (turn.kind) {
    case Kind::kAnswered:
      // A reply that never made a whole message is the bytes that came
      // before the next request: a station of someone else's.
      lines_ += requestWords(turn.request) + " => " + replyWords(turn.reply) + "\n";
      return;
    case Kind::kUnanswered:
      if (!answerDirective_.empty()) {
        // The relay ended the session there: serve does the same.
        lines_ += std::exchange(answerDirective_, std::string()) + "\n" +
                  requestWords(turn.request) + "\n";
        return;
      }
      lines_ += leftHeld_ ? "# never forwarded, the client left while held for the station: "
                          : "# no reply came before the session ended: ";
      lines_ += requestWords(turn.request) + "\n";
      return;
    case Kind::kNotKept:
      lines_ += "# and " + std::to_string(turn.dropped) +
                " bytes more the client sent, unread by the station, not kept\n";
      return;
    default:
      return;
  }
}

}  // namespace basestation
