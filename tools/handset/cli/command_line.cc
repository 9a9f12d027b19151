#include "tools/handset/cli/command_line.h"

#include <cstdlib>
#include <limits>

#include "protocol/message.h"
#include "tools/handset/cli/request_grammar.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// What each request word reads, for errors about the words after it.
const char* requestSyntax(const std::string& word) {
  if (word == "cnx") return "cnx [PARAM1]";
  if (word == "call") return "call NUMBER [PARAM1 [PARAM2]]";
  if (word == "send") return "send NAME [ARGUMENT] PARAM1 [PARAM2]";
  return "raw TEXT";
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
  if (text.empty() || *end != '\0' || seconds != seconds) {
    error = "--timeout: " + quoted(text) + " is not a number of seconds";
    return std::nullopt;
  }
  if (!(seconds > 0) || seconds > kMaxTimeoutSeconds) {
    error = "--timeout must be above 0 and at most " +
            std::to_string(static_cast<long>(kMaxTimeoutSeconds)) + " seconds, not " + text;
    return std::nullopt;
  }
  return seconds;
}

// The station listens on IPv4 only; a colon never appears in an IPv4 address
// or a host name.
bool checkHost(const std::string& host, std::string& error) {
  if (host.empty()) {
    error = "--host needs a host name or address";
    return false;
  }
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) return true;
  if (host.find(':', colon + 1) != std::string::npos || host.front() == '[') {
    error = "--host " + quoted(host) + " is an IPv6 address, but the station speaks IPv4 only";
  } else {
    error = "--host " + quoted(host) + ": give the port with --port, not after a colon";
  }
  return false;
}

// Words [begin, end) as a script line would give them: blanks between, a
// word that holds a blank or is empty in quotes.
std::string typedWords(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
  std::string typed;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& word = words[i];
    const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
    const char mark = word.find('\'') == std::string::npos ? '\'' : '"';
    typed += (i == begin ? "" : " ") + (quote ? mark + word + mark : word);
  }
  return typed;
}

// An --expect and where it stood among the positional words.
struct PlacedExpect {
  std::size_t position;  // how many positional words came before it
  std::string text;
};

struct SplitArgs {
  std::vector<std::string> words;
  std::vector<PlacedExpect> expects;
  bool loadOptionGiven = false;
  bool conformOptionGiven = false;
  bool rawGiven = false;
  std::string sessionOption;  // --no-reconnect, --junit or --html, if given
};

// Separates options (anywhere, up to "--") from positional words and applies
// them to `options`.
bool readOptions(const std::vector<std::string>& args, Options& options, SplitArgs& split,
                 ConformOptions& conform, std::string& error) {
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

    if (name == "--list" || name == "--verbose") {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      (name == "--list" ? conform.list : conform.verbose) = true;
      split.conformOptionGiven = true;
      continue;
    }
    if (name == "--raw" || name == "--json" || name == "--progress" || name == "--no-progress" ||
        name == "--no-reconnect" || name == "--help" || name == "--version") {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      if (name == "--raw") options.showWire = split.rawGiven = true;
      if (name == "--json") options.json = true;
      if (name == "--progress") options.progress = Progress::kOn;
      if (name == "--no-progress") options.progress = Progress::kOff;
      if (name == "--no-reconnect") {
        options.reconnect = false;
        split.sessionOption = name;
      }
      continue;
    }
    if (!inlineValue && i + 1 == args.size()) {
      error = name + " needs a value";
      return false;
    }
    const std::string value = inlineValue ? *inlineValue : args[++i];
    if (name == "--host") {
      if (!checkHost(value, error)) return false;
      options.host = value;
    } else if (name == "--port") {
      const std::optional<int> port = parseBoundedInt(value, 1, 65535, "--port", error);
      if (!port) return false;
      options.port = *port;
    } else if (name == "--timeout") {
      const std::optional<double> seconds = parseSeconds(value, error);
      if (!seconds) return false;
      options.timeoutSeconds = *seconds;
    } else if (name == "--junit") {
      if (value.empty()) {
        error = "--junit needs the path of the report to write";
        return false;
      }
      options.junitPath = value;
      split.sessionOption = name;
    } else if (name == "--html") {
      if (value.empty()) {
        error = "--html needs the path of the page to write";
        return false;
      }
      options.htmlPath = value;
      split.sessionOption = name;
    } else if (name == "--expect") {
      split.expects.push_back(PlacedExpect{split.words.size(), value});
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
      if (value.empty()) {
        error = "--number needs a number to call";
        return false;
      }
      if (!checkLength(value, kArgumentChars, "--number", error)) return false;
      options.number = value;
      split.loadOptionGiven = true;
    } else if (name == "--cases" || name == "--station-command") {
      if (value.empty()) {
        error = name + " needs a value";
        return false;
      }
      (name == "--cases" ? conform.cases : conform.stationCommand) = value;
      split.conformOptionGiven = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

// Reads the request chain; each --expect belongs to the request whose words
// end right where it stands.
bool readRequests(const SplitArgs& split, Invocation& invocation, std::string& error) {
  WordReader in(split.words);
  std::vector<std::size_t> ends;  // where each request's words end
  std::size_t begin = 0;          // where the request read last began
  while (!in.atEnd()) {
    const std::string& word = in.peek();
    if (!isRequestWord(word)) {
      if (word == "decode" || word == "encode" || word == "load" || word == "script" ||
          word == "conform") {
        error = word + " cannot follow requests on one command line";
      } else if (invocation.requests.empty()) {
        error = "unknown command " + quoted(word);
      } else {
        error = "unexpected " + quoted(word) + " after the request " +
                quoted(invocation.requests.back().words) + " (" +
                requestSyntax(split.words[begin]) +
                "); a request starts with cnx, call, send or raw";
      }
      return false;
    }
    begin = in.position();
    std::optional<Request> request = readRequest(in, error);
    if (!request) return false;
    ends.push_back(in.position());
    request->words = typedWords(split.words, begin, in.position());
    invocation.requests.push_back(std::move(*request));
  }
  for (const PlacedExpect& placed : split.expects) {
    std::size_t index = 0;
    while (index < ends.size() && ends[index] != placed.position) ++index;
    if (index == ends.size()) {
      error = "--expect " + quoted(placed.text) + " must come right after a request's words";
      return false;
    }
    Request& request = invocation.requests[index];
    if (request.expected) {
      error = "two --expect for " + request.label;
      return false;
    }
    std::optional<ExpectedReply> expected = parseExpectedReply(placed.text, error);
    if (!expected) {
      error = "--expect: " + error;
      return false;
    }
    request.expected = std::move(*expected);
  }
  return true;
}

}  // namespace

ParseOutcome parseCommandLine(const std::vector<std::string>& args, bool inputIsTerminal) {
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
  if (!readOptions(args, invocation.options, split, invocation.conform, outcome.error)) {
    return outcome;
  }

  WordReader in(split.words);
  if (in.atEnd()) {
    outcome.error = "no command given";
    return outcome;
  }
  const std::string first = in.peek();
  std::string& error = outcome.error;
  if (split.conformOptionGiven && first != "conform") {
    error = "--cases, --list, --verbose and --station-command are for conform only";
    return outcome;
  }
  if (split.loadOptionGiven && first != "load") {
    error = "--clients, --calls and --number are for load only";
    return outcome;
  }
  if (!split.sessionOption.empty() &&
      (first == "decode" || first == "encode" || first == "load" ||
       (first == "conform" && split.sessionOption == "--no-reconnect"))) {
    error = split.sessionOption + " is for requests and scripts";
    return outcome;
  }
  if (!split.expects.empty() && (first == "decode" || first == "encode" || first == "load" ||
                                 first == "script" || first == "conform")) {
    error = "--expect is for requests on the command line (a script gives them after =>)";
    return outcome;
  }
  if (first == "decode") {
    in.take();
    invocation.mode = Mode::kDecode;
    if (split.rawGiven) {
      error =
          "decode: --raw does not apply (decode prints what the wire text reads as; "
          "--json prints its fields and wire text)";
      return outcome;
    }
    if (!in.atEnd() && in.peek() == "-") {
      in.take();
      if (!in.atEnd()) {
        error = "decode: '-' reads every text from standard input; give no other text";
        return outcome;
      }
      invocation.decodeInput = true;
    } else if (in.atEnd()) {
      if (inputIsTerminal) {
        error = "decode: TEXT is missing (or '-' to read texts from standard input)";
        return outcome;
      }
      invocation.decodeInput = true;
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
    if (split.rawGiven || invocation.options.json) {
      error = "encode: --raw and --json do not apply (encode prints only the wire text)";
      return outcome;
    }
    const std::optional<Message> message = readMessageFields(in, "encode", error);
    if (!message) return outcome;
    if (!in.atEnd()) {
      error = "encode: unexpected " + quoted(in.peek()) + " (encode takes one message)";
      return outcome;
    }
    invocation.requests.push_back(requestFor(*message));
  } else if (first == "load") {
    in.take();
    invocation.mode = Mode::kLoad;
    if (!in.atEnd()) {
      error = "load: unexpected " + quoted(in.peek()) + " (load takes only options)";
      return outcome;
    }
    if (split.rawGiven) {
      error = "load: --raw does not apply (load prints a summary, not replies)";
      return outcome;
    }
  } else if (first == "conform") {
    in.take();
    invocation.mode = Mode::kConform;
    if (!in.atEnd()) {
      error = "conform: unexpected '" + in.peek() + "' (conform takes only options)";
      return outcome;
    }
    if (split.rawGiven) {
      error = "conform: --raw does not apply (conform prints a table of cases)";
      return outcome;
    }
  } else if (first == "script") {
    in.take();
    invocation.mode = Mode::kScript;
    const std::string* path = in.require("script: FILE", error);
    if (path == nullptr) return outcome;
    if (!in.atEnd()) {
      error =
          "script: unexpected " + quoted(in.peek()) + " (script takes one FILE, or - for input)";
      return outcome;
    }
    invocation.scriptPath = *path;
  } else {
    invocation.mode = Mode::kExchange;
    if (!readRequests(split, invocation, error)) return outcome;
  }
  outcome.invocation = std::move(invocation);
  return outcome;
}

}  // namespace basestation
