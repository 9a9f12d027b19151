#include "tools/handset/relay/recorder.h"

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
  return text != "=>";
}

// The name as a script word: in quotes when it holds blanks.
std::string nameWord(std::string_view name) {
  if (plainWord(name)) return std::string(name);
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
  if (wireText(reply) == wire) {
    ExpectedReply expected;
    expected.name = std::string(fieldText(reply.command));
    if (carriesArgument(reply.command)) expected.argument = std::string(fieldText(reply.argument));
    expected.params.push_back(reply.param1);
    if (carriesParam2(reply.command)) expected.params.push_back(reply.param2);
    const std::string words = expectedText(expected);
    std::string error;
    const std::optional<ExpectedReply> back = parseExpectedReply(words, error);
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

void SessionRecording::request(std::string_view bytes) {
  turns_.push_back({std::string(bytes), "", ""});
}

void SessionRecording::reply(std::string_view bytes) {
  for (Turn& turn : turns_) {
    if (turn.reply.empty() || completeMessageSize(turn.reply) == 0) {
      turn.reply += bytes;
      return;
    }
  }
  // More than the requests asked for (a station answering a closed
  // connection): kept apart, as no request of the script brings it.
  if (!turns_.empty()) turns_.back().unasked += bytes;
}

std::string SessionRecording::script(const std::string& header) const {
  std::string text = "# " + header + "\n";
  for (const Turn& turn : turns_) {
    const std::string request = requestWords(turn.request);
    if (turn.request.size() > kRequestBufferSize) {
      // raw refuses what no single receive of the station takes.
      text += "# not replayable, " + std::to_string(turn.request.size()) +
              " bytes in one receive (a script request sends at most " +
              std::to_string(kRequestBufferSize) + "): " + request + "\n";
    } else if (turn.reply.empty()) {
      text += "# no reply came before the session ended: " + request + "\n";
    } else {
      text += request + " => " + replyWords(turn.reply) + "\n";
    }
    if (!turn.unasked.empty()) {
      text += "# then, unasked: " + std::string(kRawWord) + " " + wireWord(turn.unasked) + "\n";
    }
  }
  return text;
}

}  // namespace basestation
