/*
 * Turns typed words into requests ready to send. The first word picks a row of a table, and that
 * row's reader takes the words after it from a shared WordReader, whose position moves forward as
 * words are taken. Readers for named messages fill a Message and convert it to wire text, while
 * raw text is unescaped straight into bytes. A failure comes back as an empty result with the
 * reason in `error`, and words a reader does not want stay unread for its caller.
 */
#include "tools/handset/cli/request_grammar.h"

#include "protocol/station_constants.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The argument is escaped and shown only for commands that carry one, so the label matches the
// fields in use.
std::string labelOf(const Message& message) {
  std::string label = shownName(fieldText(message.command));
  if (carriesArgument(message.command)) label += ' ' + escape(message.argument);
  return label;
}

}  // namespace

// Only the start is checked: "-5" and "12x" pass, while "", "-" and "+x" do not. The size test
// comes before the index, so a lone sign is not read past its end.
bool looksNumeric(std::string_view word) {
  const std::size_t digit = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  return word.size() > digit && word[digit] >= '0' && word[digit] <= '9';
}

// The pointer refers into the caller's word list, so it is good only while that list is unchanged.
// When no word is left the position stays put.
const std::string* WordReader::require(const std::string& what, std::string& error) {
  if (atEnd()) {
    error = what + " is missing";
    return nullptr;
  }
  return &take();
}

// The word is consumed even when it fails to parse. parseInt32 leaves its reason in `error`, which
// is then prefixed with `what`.
std::optional<std::int32_t> WordReader::integer(const std::string& what, std::string& error) {
  const std::string* word = require(what, error);
  if (word == nullptr) return std::nullopt;
  const std::optional<std::int32_t> value = parseInt32(*word, error);
  if (!value) error = what + ": " + error;
  return value;
}

// Absence counts as success and leaves `value` as it was, so callers set the default beforehand. A
// word such as "12x" is taken as a bad integer and gives false, again without touching `value`.
bool WordReader::optionalInteger(std::int32_t& value, const std::string& what, std::string& error) {
  if (!nextLooksNumeric()) return true;
  const std::optional<std::int32_t> parsed = integer(what, error);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// Only peeks, so a following word that is not a number is left for the caller. The message depends
// on the command: a number is either one too many or sits where a PARAM2 is not allowed.
bool WordReader::noMoreNumbers(const char* name, std::string& error) const {
  if (!nextLooksNumeric()) return true;
  error = carriesParam2(name) ? "unexpected number " + quoted(peek()) + " after " + escape(name)
                              : std::string(name) + " carries no PARAM2 (" + quoted(peek()) + ")";
  return false;
}

// The typed words are left empty and no reply is expected yet; this function knows only the
// message.
Request requestFor(const Message& message) {
  return Request{wireText(message), labelOf(message), "", false, std::nullopt};
}

// The name is read first because it decides which fields follow. With a name that carries both an
// argument and PARAM2, "5550001 3 12" gives argument 5550001, PARAM1 3 and PARAM2 12. Unlike in
// cnx and call, PARAM1 is required here.
std::optional<Message> readMessageFields(WordReader& in, const std::string& command,
                                         std::string& error) {
  const std::string* name = in.require(command + ": NAME", error);
  // Lengths are checked before makeMessage receives the text, here and for the argument below.
  if (name == nullptr || !checkLength(*name, kCommandChars, "name", error)) return std::nullopt;
  const std::string named = command + " " + escape(*name);
  std::string argument;
  if (carriesArgument(name->c_str())) {
    const std::string* given = in.require(named + ": ARGUMENT", error);
    if (given == nullptr || !checkLength(*given, kArgumentChars, "argument", error)) {
      return std::nullopt;
    }
    argument = *given;
  }
  Message message = makeMessage(*name, argument);
  const std::optional<std::int32_t> param1 = in.integer(named + ": PARAM1", error);
  if (!param1) return std::nullopt;
  message.param1 = *param1;
  if (carriesParam2(message.command) &&
      !in.optionalInteger(message.param2, named + ": PARAM2", error)) {
    return std::nullopt;
  }
  if (!in.noMoreNumbers(message.command, error)) return std::nullopt;
  return message;
}

namespace {

std::optional<Request> readCnx(WordReader& in, std::string& error) {
  Message message = makeMessage(kCnxRq, "");
  if (!in.optionalInteger(message.param1, "cnx: PARAM1", error) ||
      !in.noMoreNumbers(kCnxRq, error)) {
    return std::nullopt;
  }
  return requestFor(message);
}

// PARAM2 cannot be given without PARAM1, since the first number after NUMBER always goes to
// PARAM1. "call 5550001 3" keeps makeMessage's PARAM2, and a third number is refused.
std::optional<Request> readCall(WordReader& in, std::string& error) {
  const std::string* number = in.require("call: NUMBER", error);
  if (number == nullptr || !checkLength(*number, kArgumentChars, "number", error)) {
    return std::nullopt;
  }
  Message message = makeMessage(kCall, *number);
  if (!in.optionalInteger(message.param1, "call: PARAM1", error) ||
      !in.optionalInteger(message.param2, "call: PARAM2", error) ||
      !in.noMoreNumbers(kCall, error)) {
    return std::nullopt;
  }
  return requestFor(message);
}

std::optional<Request> readSend(WordReader& in, std::string& error) {
  const std::optional<Message> message = readMessageFields(in, "send", error);
  if (!message) return std::nullopt;
  return requestFor(*message);
}

std::optional<Request> readRaw(WordReader& in, std::string& error) {
  const std::string* text = in.require("raw: TEXT", error);
  if (text == nullptr) return std::nullopt;
  // Unescaping comes before the size check, so the limit counts bytes sent, not characters typed:
  // \x41 is four characters but one byte.
  std::optional<std::string> bytes = unescape(*text, error);
  if (!bytes) {
    error = "raw: " + error;
    return std::nullopt;
  }
  if (bytes->empty() || bytes->size() > kRequestBufferSize) {
    error = "raw: TEXT must be 1 to " + std::to_string(kRequestBufferSize) +
            " bytes (the station reads one request in one receive of that size)";
    return std::nullopt;
  }
  // The label escapes the bytes again, so control bytes do not reach error or progress lines as
  // they are.
  return Request{*bytes, "raw " + escape(*bytes), "", true, std::nullopt};
}

std::vector<RequestWord> makeRequestWords() {
  // The names are gathered with the same carriesArgument test that readMessageFields uses, so the
  // help for send agrees with what it accepts.
  std::vector<std::string> withArgument;
  for (const char* name : kMessageNames) {
    if (carriesArgument(name)) withArgument.push_back(name);
  }
  const std::string argumentNames = spokenList(withArgument);
  return {
      {"cnx", "cnx [PARAM1]", std::string("ask to be connected (\"") + kCnxRq + "\")", readCnx},
      {"call", "call NUMBER [PARAM1 [PARAM2]]",
       std::string("place a call; the station answers ACCEPTED for ") + ACCEPTED_NUMBER +
           ", BUSY for any other number",
       readCall},
      {"send", "send NAME [ARGUMENT] PARAM1 [PARAM2]",
       "any message by name; ARGUMENT only for " + argumentNames + "; no PARAM2 for " + kCnxRq,
       readSend},
      {"raw", "raw TEXT",
       "wire text as given, 1 to " + std::to_string(kRequestBufferSize) +
           " bytes, with \\0, \\xHH and \\\\ escapes",
       readRaw},
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so row pointers from findRequestWord
// stay valid.
const std::vector<RequestWord>& requestWords() {
  static const std::vector<RequestWord> words = makeRequestWords();
  return words;
}

const RequestWord* findRequestWord(std::string_view word) {
  for (const RequestWord& row : requestWords()) {
    if (word == row.word) return &row;
  }
  return nullptr;
}

std::string spokenList(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, and the last one gets the word instead of
    // a comma: a, then ", b", then " and c". An empty list gives an empty string.
    if (i > 0) text += i + 1 == items.size() ? std::string(" ") + last + " " : ", ";
    text += items[i];
  }
  return text;
}

std::string requestWordChoice() {
  std::vector<std::string> words;
  for (const RequestWord& row : requestWords()) words.push_back(row.word);
  return spokenList(words, "or");
}

// The lookup result is used without a null check, so the next word must exist and be a request
// word. Taking it first leaves the row's reader at the word after it.
std::optional<Request> readRequest(WordReader& in, std::string& error) {
  return findRequestWord(in.take())->read(in, error);
}

}  // namespace basestation
