#include "tools/handset/cli/request_grammar.h"

#include "protocol/station_constants.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

constexpr const char* kRequestWords[] = {"cnx", "call", "send", "raw"};

std::string labelOf(const Message& message) {
  std::string label = shownName(fieldText(message.command));
  if (carriesArgument(message.command)) label += ' ' + escape(message.argument);
  return label;
}

}  // namespace

bool looksNumeric(std::string_view word) {
  const std::size_t digit = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  return word.size() > digit && word[digit] >= '0' && word[digit] <= '9';
}

bool isRequestWord(std::string_view word) {
  for (const char* known : kRequestWords) {
    if (word == known) return true;
  }
  return false;
}

const std::string* WordReader::require(const std::string& what, std::string& error) {
  if (atEnd()) {
    error = what + " is missing";
    return nullptr;
  }
  return &take();
}

std::optional<std::int32_t> WordReader::integer(const std::string& what, std::string& error) {
  const std::string* word = require(what, error);
  if (word == nullptr) return std::nullopt;
  const std::optional<std::int32_t> value = parseInt32(*word, error);
  if (!value) error = what + ": " + error;
  return value;
}

bool WordReader::optionalInteger(std::int32_t& value, const std::string& what, std::string& error) {
  if (!nextLooksNumeric()) return true;
  const std::optional<std::int32_t> parsed = integer(what, error);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

bool WordReader::noMoreNumbers(const char* name, std::string& error) const {
  if (!nextLooksNumeric()) return true;
  error = carriesParam2(name) ? "unexpected number " + quoted(peek()) + " after " + escape(name)
                              : std::string(name) + " carries no PARAM2 (" + quoted(peek()) + ")";
  return false;
}

Request requestFor(const Message& message) {
  return Request{wireText(message), labelOf(message), "", false, std::nullopt};
}

std::optional<Message> readMessageFields(WordReader& in, const std::string& command,
                                         std::string& error) {
  const std::string* name = in.require(command + ": NAME", error);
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

std::optional<Request> readRequest(WordReader& in, std::string& error) {
  const std::string word = in.take();
  if (word == "cnx") {
    Message message = makeMessage(kCnxRq, "");
    if (!in.optionalInteger(message.param1, "cnx: PARAM1", error) ||
        !in.noMoreNumbers(kCnxRq, error)) {
      return std::nullopt;
    }
    return requestFor(message);
  }
  if (word == "call") {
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
  if (word == "send") {
    const std::optional<Message> message = readMessageFields(in, "send", error);
    if (!message) return std::nullopt;
    return requestFor(*message);
  }
  // raw
  const std::string* text = in.require("raw: TEXT", error);
  if (text == nullptr) return std::nullopt;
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
  return Request{*bytes, "raw " + escape(*bytes), "", true, std::nullopt};
}

}  // namespace basestation
