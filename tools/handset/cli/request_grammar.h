// The words of requests and messages, as typed on a command line: cnx, call,
// send and raw, and NAME [ARGUMENT] PARAM1 [PARAM2]. Shared by the command
// line and its offline commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message.h"
#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/cli/field_words.h"

namespace basestation {

// One request to send: its wire bytes, and how errors and progress name it.
struct Request {
  std::string wire;
  std::string label;
  // The request's words as typed, the same on a command line and in a script
  // ("call 5550001 3 12"; a word with blanks in quotes).
  std::string words;
  bool showWire = false;                  // its reply is printed with its wire text (raw requests)
  std::optional<ExpectedReply> expected;  // --expect, or a script line's "=> REPLY"
};

// Words that start like a number are meant as one, so "12x" is reported as a
// bad integer instead of an unknown command.
bool looksNumeric(std::string_view word);

class WordReader;

// A request word: what follows it, what it sends, and how it reads its words.
struct RequestWord {
  const char* word;    // "call"
  const char* syntax;  // "call NUMBER [PARAM1 [PARAM2]]"
  std::string help;    // for --help
  // Reads the words after `word`; nullopt with the reason in `error`.
  std::optional<Request> (*read)(WordReader& in, std::string& error);
};

// Items as a sentence lists them: "a", "a and b", "a, b and c" (or with
// `last` "or").
std::string spokenList(const std::vector<std::string>& items, const char* last = "and");

// cnx, call, send and raw, in the order --help shows them.
const std::vector<RequestWord>& requestWords();

// The row of `word`, or nullptr when it starts no request.
const RequestWord* findRequestWord(std::string_view word);

// "cnx, call, send or raw", for errors about a word that starts none.
std::string requestWordChoice();

// Reads positional words one after another.
class WordReader {
 public:
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

  bool atEnd() const { return next_ == words_.size(); }
  std::size_t position() const { return next_; }
  bool nextLooksNumeric() const { return !atEnd() && looksNumeric(words_[next_]); }
  const std::string& peek() const { return words_[next_]; }
  const std::string& take() { return words_[next_++]; }

  // A required word; `what` names it in the error.
  const std::string* require(const std::string& what, std::string& error);
  // A required integer.
  std::optional<std::int32_t> integer(const std::string& what, std::string& error);
  // An optional integer: taken when the next word looks like a number.
  bool optionalInteger(std::int32_t& value, const std::string& what, std::string& error);
  // After a message's last field no number may follow.
  bool noMoreNumbers(const char* name, std::string& error) const;

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
};

// NAME [ARGUMENT] PARAM1 [PARAM2], with the field rule deciding which appear;
// `command` names the caller in errors.
std::optional<Message> readMessageFields(WordReader& in, const std::string& command,
                                         std::string& error);

// One request starting at a request word (the caller has checked it is one).
// The words after it are read by its row's `read`.
std::optional<Request> readRequest(WordReader& in, std::string& error);

// The request that sends `message`.
Request requestFor(const Message& message);

}  // namespace basestation
