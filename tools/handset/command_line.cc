/*
 * Turns the argument list into either an invocation ready to run or the reason it is refused. A
 * first scan looks for help and version, then options are pulled out from wherever they stand and
 * applied, leaving the positional words in order. The first of those words picks the mode, and a
 * reader consumes the rest by that mode's grammar. Parsing stops at the first mistake, and the
 * invocation is handed out only once the whole line has been accepted.
 */
#include "tools/handset/command_line.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "protocol/message.h"
#include "tools/handset/request_grammar.h"
#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

// Both bounds are inclusive, and `what` names the option in either kind of error. With 1 to 65535,
// "70000" parses as an integer and then fails the range test, while "80x" fails in parseInt32 and
// gets its reason with the option name in front.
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
  // strtod stops at the first character it cannot use, so "5s" leaves `end` on the "s" and is
  // refused. Empty text leaves `end` on the terminator and needs its own test. Writing the
  // comparison as !(seconds > 0) also refuses NaN, which a plain <= 0 would let through.
  const double seconds = std::strtod(text.c_str(), &end);
  // Upper bound keeps the deadline arithmetic far from overflow.
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 1e6) {
    error = "--timeout: '" + text + "' is not a number of seconds above 0";
    return std::nullopt;
  }
  return seconds;
}

struct SplitArgs {
  std::vector<std::string> words;
  // Records that a load option was typed, which the values cannot show: "--clients 3" leaves the
  // same number as the default.
  bool loadOptionGiven = false;
};

// Separates options (anywhere, up to "--") from positional words and applies
// them to `options`.
bool readOptions(const std::vector<std::string>& args, Options& options, SplitArgs& split,
                 std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single dash does not make an option, so "-5" stays a positional word and can serve as a
    // negative number.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      split.words.push_back(arg);
      continue;
    }
    // Only the first "--" is dropped; a later one is kept as a word.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Splits at the first '=' only, so "--number=a=b" has the value "a=b". Without an '=', substr
    // up to npos yields the whole argument. "--host=" counts as having a value, an empty one,
    // which is why --host tests for that itself.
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
    // The following argument is taken as it stands, even when it begins with "--", and the
    // increment keeps it from being read again as an option or word. When an option is repeated,
    // the last value wins.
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

// On every refusal `outcome.invocation` stays empty, so callers can tell success from failure by
// it alone.
ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  Invocation invocation;
  SplitArgs split;
  // --help and --version win over anything else on the line, mistakes included.
  for (const std::string& arg : args) {
    // What follows "--" is positional, so a "--help" there is an ordinary word.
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
  // Can only be checked now: options may come before the command, so while reading them it is not
  // yet known whether this is a load.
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
      // Each word becomes a separate text to decode; words are not joined with spaces.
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
    // runEncode takes the front of `requests` without checking, so this mode must leave exactly
    // one there.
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
        // An offline command is accepted only as the first word. Found after a request, it gets
        // its own message instead of being called unknown.
        error = (word == "decode" || word == "encode" || word == "load")
                    ? word + " cannot follow requests on one command line"
                    : "unknown command '" + word + "'";
        return outcome;
      }
      // Reading a request also consumes its arguments, so the next pass starts at the following
      // request word. A mistake in a later request refuses the whole line, and the earlier ones
      // are not sent either.
      std::optional<Request> request = readRequest(in, error);
      if (!request) return outcome;
      invocation.requests.push_back(std::move(*request));
    }
  }
  outcome.invocation = std::move(invocation);
  return outcome;
}

}  // namespace basestation
