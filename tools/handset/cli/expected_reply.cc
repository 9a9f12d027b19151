/*
 * Reads the words of an expected reply into an ExpectedReply, compares received replies with it,
 * and renders it as text or as bytes to send. parseExpectedReply is the only reader of the
 * grammar: replyBytes goes through it too, so a reply to send obeys the same rules as a reply to
 * check. Once `wire` is set it overrides the other fields, which is why the functions that take a
 * parsed expectation look at it first.
 */
#include "tools/handset/cli/expected_reply.h"

#include <cstring>

#include "tools/handset/cli/field_words.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// A run of blanks separates words without making empty ones, so text of blanks alone gives an
// empty list.
std::vector<std::string> blankSeparated(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t end = text.find_first_of(" \t", at);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    words.emplace_back(text.substr(at, stop - at));
    at = stop;
  }
  return words;
}

}  // namespace

std::optional<ExpectedReply> parseExpectedReply(std::string_view text, std::string& error) {
  const std::vector<std::string> words = blankSeparated(text);
  if (words.empty()) {
    error = "the expected reply is empty (give at least its NAME)";
    return std::nullopt;
  }
  ExpectedReply expected;
  if (words[0] == kRawWord) {
    if (words.size() != 2) {
      error = "raw: give the reply's bytes as one word of escapes (\\x20 for a blank)";
      return std::nullopt;
    }
    expected.wire = unescape(words[1], error);
    if (!expected.wire) {
      error = "raw: " + error;
      return std::nullopt;
    }
    return expected;
  }
  std::size_t next = 1;
  // The two-word name is tried before the single word. "CNX OK 0 6796" matches on its first two
  // words, so `next` becomes 2 and reading goes on at "0"; otherwise "OK" would be taken for a
  // field.
  if (words.size() >= 2 && isProtocolName(words[0] + ' ' + words[1])) {
    expected.name = words[0] + ' ' + words[1];
    next = 2;
  } else if (words[0] == kEmptyName) {
    expected.name.clear();
  } else {
    std::optional<std::string> name = unescape(words[0], error);
    if (!name) {
      error = "expected NAME: " + error;
      return std::nullopt;
    }
    expected.name = *name;
  }
  // The argument goes by position: after a name that carries one, the next word is the argument
  // even when it looks like a number, and PARAM1 can only follow it.
  if (carriesArgument(expected.name.c_str()) && next < words.size()) {
    std::optional<std::string> argument = unescape(words[next++], error);
    if (!argument) {
      error = "expected ARGUMENT: " + error;
      return std::nullopt;
    }
    expected.argument = *argument;
  }
  const std::size_t maxParams = carriesParam2(expected.name.c_str()) ? 2 : 1;
  for (; next < words.size(); ++next) {
    // Checked before the word is parsed, so a surplus word is reported as unexpected, not as a bad
    // number.
    if (expected.params.size() == maxParams) {
      error = "unexpected " + quoted(words[next]) + " after the expected " +
              (maxParams == 1 ? "PARAM1 (" + escape(expected.name) + " carries no PARAM2)"
                              : std::string("PARAM2"));
      return std::nullopt;
    }
    const std::optional<std::int32_t> value = parseInt32(words[next], error);
    if (!value) {
      error =
          "expected " + std::string(expected.params.empty() ? "PARAM1" : "PARAM2") + ": " + error;
      return std::nullopt;
    }
    expected.params.push_back(*value);
  }
  return expected;
}

// Fields left out of the expectation match whatever arrived. With one param given, param2 is not
// compared; with none, neither is.
bool matchesReply(const ExpectedReply& expected, const Message& reply, std::string_view wire) {
  if (expected.wire) return wire == *expected.wire;
  if (fieldText(reply.command) != expected.name) return false;
  if (expected.argument && fieldText(reply.argument) != *expected.argument) return false;
  if (!expected.params.empty() && reply.param1 != expected.params[0]) return false;
  return expected.params.size() < 2 || reply.param2 == expected.params[1];
}

std::string receivedText(const ExpectedReply& expected, const Message& reply,
                         std::string_view wire) {
  if (!expected.wire) return readableMessage(reply);
  return std::string(kRawWord) + ' ' + wireWord(wire) + ": " + readableMessage(reply);
}

std::string expectedText(const ExpectedReply& expected) {
  if (expected.wire) return std::string(kRawWord) + ' ' + wireWord(*expected.wire);
  std::string text = shownName(expected.name);
  if (expected.argument) text += ' ' + escape(*expected.argument);
  for (const std::int32_t param : expected.params) text += ' ' + std::to_string(param);
  return text;
}

// `raw` is written only once the text has parsed, so on nullopt the caller's value is unchanged.
std::optional<std::string> replyBytes(std::string_view text, bool& raw, std::string& error) {
  std::optional<ExpectedReply> expected = parseExpectedReply(text, error);
  if (!expected) return std::nullopt;
  raw = expected->wire.has_value();
  if (raw) return expected->wire;
  const std::int32_t param1 = expected->params.empty() ? 0 : expected->params[0];
  const std::int32_t param2 = expected->params.size() < 2 ? 0 : expected->params[1];
  return wireText(makeMessage(expected->name, expected->argument.value_or(""), param1, param2));
}

}  // namespace basestation
