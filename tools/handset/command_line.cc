#include "tools/handset/command_line.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "protocol/message.h"
#include "tools/handset/wire_text.h"

namespace basestation {

const char kUsageLine[] =
    "usage: handset [OPTIONS] REQUEST... | decode TEXT... | encode NAME [ARGUMENT] PARAM1 "
    "[PARAM2] | load [--clients N] [--calls M]   (handset --help for more)";

const char kHelpText[] =
    "handset: talks to a base station on TCP port 1810 in its own wire protocol.\n"
    "\n"
    "usage: handset [OPTIONS] REQUEST...\n"
    "       handset [OPTIONS] load [--clients N] [--calls M] [--number NUMBER]\n"
    "       handset decode TEXT...\n"
    "       handset encode NAME [ARGUMENT] PARAM1 [PARAM2]\n"
    "\n"
    "Requests (several go over one connection, each sent after the previous reply):\n"
    "  cnx [PARAM1]                       ask to be connected (\"CNX RQ\")\n"
    "  call NUMBER [PARAM1 [PARAM2]]      place a call; the station answers ACCEPTED or BUSY\n"
    "  send NAME [ARGUMENT] PARAM1 [PARAM2]\n"
    "                                     any message by name; ARGUMENT only for CALL,\n"
    "                                     ACCEPTED, BUSY, UNREACH and END; no PARAM2 for CNX RQ\n"
    "  raw TEXT                           wire text as given, with \\0, \\xHH and \\\\ escapes\n"
    "Missing integers are 0. Each reply is printed on a line of its own as\n"
    "  NAME ARGUMENT param1=P1 param2=P2\n"
    "The station answers only on its turn, seconds later.\n"
    "\n"
    "Offline (no connection):\n"
    "  decode TEXT...                     wire text to the readable form\n"
    "  encode NAME [ARGUMENT] PARAM1 [PARAM2]\n"
    "                                     a message to its wire text\n"
    "\n"
    "Load: N handsets at once (the station holds 10), each placing M calls one\n"
    "after another; prints replies by name and reply latency.\n"
    "  --clients N                        handsets, default 3\n"
    "  --calls M                          calls per handset, default 1\n"
    "  --number NUMBER                    number called, default 5550001\n"
    "\n"
    "Options:\n"
    "  --host HOST                        station host, default 127.0.0.1\n"
    "  --port PORT                        station port, default 1810\n"
    "  --timeout SECONDS                  wait for each reply at most this long, default 45\n"
    "  --raw                              print each reply's wire text too, before a tab\n"
    "  --progress                         show a spinner with the time waited on stderr\n"
    "                                     (the default when stderr is a terminal)\n"
    "  --no-progress                      never show the spinner\n"
    "  --help, -h                         this text\n"
    "  --version                          the program's version\n"
    "\n"
    "Exit status: 0 every reply received; 1 the station refused, closed or did not\n"
    "answer in time; 2 bad usage.\n";

namespace {

constexpr const char* kRequestWords[] = {"cnx", "call", "send", "raw"};

bool isRequestWord(std::string_view word) {
  for (const char* known : kRequestWords) {
    if (word == known) return true;
  }
  return false;
}

// Words that start like a number are meant as one, so "12x" is reported as a
// bad integer instead of an unknown command.
bool looksNumeric(std::string_view word) {
  const std::size_t digit = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  return word.size() > digit && word[digit] >= '0' && word[digit] <= '9';
}

std::optional<int> parseBoundedInt(std::string_view text, int low, int high, const char* what,
                                   std::string& error) {
  const std::optional<std::int32_t> value = parseInt32(text, error);
  if (!value) {
    error = std::string(what) + ": " + error;
    return std::nullopt;
  }
  if (*value < low || *value > high) {
    error = std::string(what) + " must be from " + std::to_string(low) + " to " +
            std::to_string(high) + ", not " + std::string(text);
    return std::nullopt;
  }
  return *value;
}

std::optional<double> parseSeconds(const std::string& text, std::string& error) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Upper bound keeps the deadline arithmetic far from overflow.
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 1e6) {
    error = "--timeout: '" + text + "' is not a number of seconds above 0";
    return std::nullopt;
  }
  return seconds;
}

bool checkLength(std::string_view text, std::size_t limit, const char* what, std::string& error) {
  if (text.size() <= limit) return true;
  error = std::string(what) + " '" + std::string(text) + "' is longer than " +
          std::to_string(limit) + " characters";
  return false;
}

// Reads the positional words of requests and message specifications.
class WordReader {
 public:
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

  bool atEnd() const { return next_ == words_.size(); }
  bool nextLooksNumeric() const { return !atEnd() && looksNumeric(words_[next_]); }
  const std::string& peek() const { return words_[next_]; }
  const std::string& take() { return words_[next_++]; }

  // A required word; `what` names it in the error.
  const std::string* require(const std::string& what, std::string& error) {
    if (atEnd()) {
      error = what + " is missing";
      return nullptr;
    }
    return &take();
  }

  std::optional<std::int32_t> integer(const std::string& what, std::string& error) {
    const std::string* word = require(what, error);
    if (word == nullptr) return std::nullopt;
    const std::optional<std::int32_t> value = parseInt32(*word, error);
    if (!value) error = what + ": " + error;
    return value;
  }

  // An optional integer: taken when the next word looks like a number.
  bool optionalInteger(std::int32_t& value, const std::string& what, std::string& error) {
    if (!nextLooksNumeric()) return true;
    const std::optional<std::int32_t> parsed = integer(what, error);
    if (parsed) value = *parsed;
    return parsed.has_value();
  }

  // After a message's last field no number may follow.
  bool noMoreNumbers(const char* name, std::string& error) const {
    if (!nextLooksNumeric()) return true;
    error = carriesParam2(name) ? "unexpected number '" + peek() + "' after " + name
                                : std::string(name) + " carries no PARAM2 ('" + peek() + "')";
    return false;
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
};

std::string labelOf(const Message& message) {
  std::string label = message.command[0] == '\0' ? "(empty)" : escape(message.command);
  if (carriesArgument(message.command)) label += ' ' + escape(message.argument);
  return label;
}

Request requestFor(const Message& message) {
  return Request{wireText(message), labelOf(message)};
}

// NAME [ARGUMENT] PARAM1 [PARAM2], with the field rule deciding which appear.
std::optional<Message> readMessageSpec(WordReader& in, const std::string& command,
                                       std::string& error) {
  const std::string* name = in.require(command + ": NAME", error);
  if (name == nullptr || !checkLength(*name, kCommandChars, "name", error)) return std::nullopt;
  std::string argument;
  if (carriesArgument(name->c_str())) {
    const std::string* given = in.require(command + " " + *name + ": ARGUMENT", error);
    if (given == nullptr || !checkLength(*given, kArgumentChars, "argument", error)) {
      return std::nullopt;
    }
    argument = *given;
  }
  Message message = makeMessage(*name, argument);
  const std::optional<std::int32_t> param1 = in.integer(command + " " + *name + ": PARAM1", error);
  if (!param1) return std::nullopt;
  message.param1 = *param1;
  if (carriesParam2(message.command) &&
      !in.optionalInteger(message.param2, command + " " + *name + ": PARAM2", error)) {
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
    const std::optional<Message> message = readMessageSpec(in, "send", error);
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
  return Request{*bytes, "raw " + escape(*bytes), true};
}

struct SplitArgs {
  std::vector<std::string> words;
  bool loadOptionGiven = false;
};

// Separates options (anywhere, up to "--") from positional words and applies
// them to `options`.
bool readOptions(const std::vector<std::string>& args, Options& options, SplitArgs& split,
                 std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      split.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

    if (name == "--raw" || name == "--progress" || name == "--no-progress") {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      if (name == "--raw") options.showWire = true;
      if (name == "--progress") options.progress = Progress::kOn;
      if (name == "--no-progress") options.progress = Progress::kOff;
      continue;
    }
    if (!inlineValue && i + 1 == args.size()) {
      error = name + " needs a value";
      return false;
    }
    const std::string value = inlineValue ? *inlineValue : args[++i];
    if (name == "--host") {
      if (value.empty()) {
        error = "--host needs a host name or address";
        return false;
      }
      options.host = value;
    } else if (name == "--port") {
      const std::optional<int> port = parseBoundedInt(value, 1, 65535, "--port", error);
      if (!port) return false;
      options.port = *port;
    } else if (name == "--timeout") {
      const std::optional<double> seconds = parseSeconds(value, error);
      if (!seconds) return false;
      options.timeoutSeconds = *seconds;
    } else if (name == "--clients") {
      const std::optional<int> clients =
          parseBoundedInt(value, 1, kMaxLoadClients, "--clients", error);
      if (!clients) return false;
      options.clients = *clients;
      split.loadOptionGiven = true;
    } else if (name == "--calls") {
      const std::optional<int> calls =
          parseBoundedInt(value, 1, std::numeric_limits<std::int32_t>::max(), "--calls", error);
      if (!calls) return false;
      options.calls = *calls;
      split.loadOptionGiven = true;
    } else if (name == "--number") {
      if (!checkLength(value, kArgumentChars, "--number", error)) return false;
      options.number = value;
      split.loadOptionGiven = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::int32_t> parseInt32(std::string_view text, std::string& error) {
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  if (text.empty() || problem == std::errc::invalid_argument || stop != end) {
    error = "'" + std::string(text) + "' is not an integer";
    return std::nullopt;
  }
  if (problem == std::errc::result_out_of_range ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    error = "'" + std::string(text) + "' is outside the 32-bit range";
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  Invocation invocation;
  SplitArgs split;
  // --help and --version win over anything else on the line, mistakes included.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      invocation.mode = arg == "--version" ? Mode::kVersion : Mode::kHelp;
      outcome.invocation = invocation;
      return outcome;
    }
  }
  if (!readOptions(args, invocation.options, split, outcome.error)) return outcome;

  WordReader in(split.words);
  if (in.atEnd()) {
    outcome.error = "no command given";
    return outcome;
  }
  const std::string& first = in.peek();
  if (split.loadOptionGiven && first != "load") {
    outcome.error = "--clients, --calls and --number are for load only";
    return outcome;
  }
  std::string& error = outcome.error;
  if (first == "decode") {
    in.take();
    invocation.mode = Mode::kDecode;
    if (in.atEnd()) {
      error = "decode: TEXT is missing";
      return outcome;
    }
    while (!in.atEnd()) {
      std::optional<std::string> bytes = unescape(in.take(), error);
      if (!bytes) {
        error = "decode: " + error;
        return outcome;
      }
      invocation.texts.push_back(*bytes);
    }
  } else if (first == "encode") {
    in.take();
    invocation.mode = Mode::kEncode;
    const std::optional<Message> message = readMessageSpec(in, "encode", error);
    if (!message) return outcome;
    if (!in.atEnd()) {
      error = "encode: unexpected '" + in.peek() + "' (encode takes one message)";
      return outcome;
    }
    invocation.requests.push_back(requestFor(*message));
  } else if (first == "load") {
    in.take();
    invocation.mode = Mode::kLoad;
    if (!in.atEnd()) {
      error = "load: unexpected '" + in.peek() + "' (load takes only options)";
      return outcome;
    }
  } else {
    invocation.mode = Mode::kExchange;
    while (!in.atEnd()) {
      const std::string& word = in.peek();
      if (!isRequestWord(word)) {
        error = (word == "decode" || word == "encode" || word == "load")
                    ? word + " cannot follow requests on one command line"
                    : "unknown command '" + word + "'";
        return outcome;
      }
      std::optional<Request> request = readRequest(in, error);
      if (!request) return outcome;
      invocation.requests.push_back(std::move(*request));
    }
  }
  outcome.invocation = std::move(invocation);
  return outcome;
}

}  // namespace basestation
