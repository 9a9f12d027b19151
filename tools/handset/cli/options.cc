/*
 * Holds the table of the handset's options, the functions that check and store their values, and
 * the helpers that word usage, help and refusals. A row ties an option's spelling to the set of
 * commands that take it and to a function that writes into the ArgsRead being built, or returns
 * false with the reason in `error`. findOption and refusal read the same table, so a changed
 * command set alters both what is accepted and what the refusal says. Command rows are not kept
 * here: the caller passes them in, and the pointers and references returned to them last only as
 * long as that table.
 */
#include "tools/handset/cli/options.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// One bit for each command, joined with | in the table's rows. refusal counts on this to tell an
// option of a single command from a shared one.
constexpr CommandSet kRequests = commandBit(Mode::kRequests);
constexpr CommandSet kScripts = commandBit(Mode::kScript);
constexpr CommandSet kLoad = commandBit(Mode::kLoad);
constexpr CommandSet kDecode = commandBit(Mode::kDecode);
constexpr CommandSet kConform = commandBit(Mode::kConform);
constexpr CommandSet kServe = commandBit(Mode::kServe);
constexpr CommandSet kRelay = commandBit(Mode::kRelay);
// The commands that talk to a station.
constexpr CommandSet kConnecting = kRequests | kScripts | kLoad | kConform;
// --help and --version are taken before any command is read.
constexpr CommandSet kNoCommand = 0;

std::string number(long long value) {
  return std::to_string(value);
}

// Both bounds are allowed. The message repeats the text as typed: "0" for --port gives "--port
// must be from 1 to 65535, not 0". A parse failure keeps parseInt32's reason behind the option's
// name.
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

// Seconds above 0 and at most kMaxTimeoutSeconds, for the option `name`.
bool parseSeconds(const char* name, const std::string& text, double& into, std::string& error) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: strtod then leaves `end` at the terminating NUL, just as after
  // a full parse. A leftover such as the "s" of "5s" fails the second test, and only NaN differs
  // from itself.
  if (text.empty() || *end != '\0' || seconds != seconds) {
    error = std::string(name) + ": " + quoted(text) + " is not a number of seconds";
    return false;
  }
  // strtod also reads "inf", which is refused here as above the maximum. Exactly
  // kMaxTimeoutSeconds passes, while 0 and negative values do not.
  if (!(seconds > 0) || seconds > kMaxTimeoutSeconds) {
    // The cast to long prints the limit as 1000000; to_string on the double would add six
    // decimals.
    error = std::string(name) + " must be above 0 and at most " +
            std::to_string(static_cast<long>(kMaxTimeoutSeconds)) + " seconds, not " + text;
    return false;
  }
  into = seconds;
  return true;
}

// A factor from kMinPace to kMaxPace, for --pace.
bool applyPace(const std::string& text, ArgsRead& line, std::string& error) {
  char* end = nullptr;
  const double pace = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || pace != pace) {
    error = "--pace: " + quoted(text) + " is not a number";
    return false;
  }
  // Both ends of the range are allowed. The value goes into an optional, so a pace of 1 given by
  // the user stays distinct from no --pace at all.
  if (!(pace >= kMinPace && pace <= kMaxPace)) {
    error = "--pace must be from " + formatShortest(kMinPace) + " to " + formatShortest(kMaxPace) +
            " (the protocol's pace is 1), not " + text;
    return false;
  }
  line.invocation.conform.pace = pace;
  return true;
}

bool applyTimeout(const std::string& text, ArgsRead& line, std::string& error) {
  return parseSeconds("--timeout", text, line.invocation.options.timeoutSeconds, error);
}

// The station listens on IPv4 only; a colon never appears in an IPv4 address
// or a host name.
bool applyHost(const std::string& host, ArgsRead& line, std::string& error) {
  if (host.empty()) {
    error = "--host needs a host name or address";
    return false;
  }
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) {
    line.invocation.options.host = host;
    return true;
  }
  // A second colon or a leading bracket marks an IPv6 address, as in "::1". A single colon, as in
  // "station:7000", is taken for a port put in the wrong place, and the message points to --port.
  if (host.find(':', colon + 1) != std::string::npos || host.front() == '[') {
    error = "--host " + quoted(host) + " is an IPv6 address, but the station speaks IPv4 only";
  } else {
    error = "--host " + quoted(host) + ": give the port with --port, not after a colon";
  }
  return false;
}

bool applyPort(const std::string& value, ArgsRead& line, std::string& error) {
  // Port 0 is refused here because a client needs a real port to connect to; applyListen accepts
  // it. On refusal the port already in the options is kept.
  const std::optional<int> port = parseBoundedInt(value, 1, 65535, "--port", error);
  if (port) line.invocation.options.port = *port;
  return port.has_value();
}

bool applyClients(const std::string& value, ArgsRead& line, std::string& error) {
  const std::optional<int> clients = parseBoundedInt(value, 1, kMaxLoadClients, "--clients", error);
  if (clients) line.invocation.options.clients = *clients;
  return clients.has_value();
}

bool applyCalls(const std::string& value, ArgsRead& line, std::string& error) {
  // parseInt32 already refuses what does not fit in 32 bits, so the range test matters only at the
  // lower end: 0 and negative counts.
  const std::optional<int> calls =
      parseBoundedInt(value, 1, std::numeric_limits<std::int32_t>::max(), "--calls", error);
  if (calls) line.invocation.options.calls = *calls;
  return calls.has_value();
}

bool applyNumber(const std::string& value, ArgsRead& line, std::string& error) {
  if (value.empty()) {
    error = "--number needs a number to call";
    return false;
  }
  // The number is held to the length of a message's argument field, so one that is too long is
  // refused here and not at the first call.
  if (!checkLength(value, kArgumentChars, "--number", error)) return false;
  line.invocation.options.number = value;
  return true;
}

bool applyJunit(const std::string& value, ArgsRead& line, std::string& error) {
  if (value.empty()) {
    error = "--junit needs the path of the report to write";
    return false;
  }
  line.invocation.options.junitPath = value;
  return true;
}

bool applyHtml(const std::string& value, ArgsRead& line, std::string& error) {
  if (value.empty()) {
    error = "--html needs the path of the page to write";
    return false;
  }
  line.invocation.options.htmlPath = value;
  return true;
}

// [HOST:]PORT, an IPv4 host; port 0 lets the system choose. Serve and relay
// both read it.
bool applyListen(const std::string& text, ArgsRead& line, std::string& error) {
  ListenOptions& listen = line.invocation.listen;
  // Splitting at the last colon leaves extra colons in the host part, where they are refused:
  // "::1:7000" gives the host "::1". "station:7000" gives "station" and 7000, and ":7000" is
  // refused for its empty host. A bare "7000" does not touch listen.host.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    listen.host = text.substr(0, colon);
    if (listen.host.empty() || listen.host.find(':') != std::string::npos) {
      error = "--listen " + quoted(text) + ": give [HOST:]PORT with an IPv4 host";
      return false;
    }
  }
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  const std::optional<int> number = parseBoundedInt(port, 0, 65535, "--listen PORT", error);
  if (number) listen.port = *number;
  return number.has_value();
}

bool applyExpect(const std::string& value, ArgsRead& line, std::string&) {
  // Records how many words had been read when the option came, which ties the reply to the request
  // just before it. In `cnx --expect REPLY call 5550001` that count is 1. The reply's own words
  // are stored unparsed, so a mistake in them is not reported here.
  line.expects.push_back(PlacedExpect{line.words.size(), value});
  return true;
}

// A count or a time of a fault option, 1 and up.
bool applyFault(const char* option, int RelayFaults::*field, const std::string& value,
                ArgsRead& line, std::string& error) {
  const std::optional<int> count =
      parseBoundedInt(value, 1, std::numeric_limits<std::int32_t>::max(), option, error);
  if (count) line.invocation.relay.faults.*field = *count;
  return count.has_value();
}

// --replace-reply 'REQUEST => REPLY': REQUEST in the words of a request, the
// fields given checked as --expect checks them (call alone: every CALL; any:
// every request); REPLY in serve's reply words, or close or reset as serve's
// directives of those names.
bool applyReplaceReply(const std::string& value, ArgsRead& line, std::string& error) {
  const char* const form = " (--replace-reply 'call 5550001 => UNREACH 5550001')";
  std::optional<SplitLine> split = splitScriptLine(value, error);
  // A split that worked but lacks one side leaves no reason behind, so one is written here. When
  // the split itself failed, its own error is kept, and both cases then get the option's name and
  // the sample form around it.
  if (split && (split->words.empty() || !split->expected)) {
    error = "give REQUEST => REPLY";
  }
  if (!split || split->words.empty() || !split->expected) {
    error = "--replace-reply: " + error + form;
    return false;
  }
  ReplyRule rule;
  rule.words = value;
  const std::string& first = split->words.front();
  // The words after the first, quotes removed ('DECONN RQ' is one name).
  std::string rest;
  // `rest` begins with a blank whenever it is not empty, so it can be put straight after a name.
  // For 'call 5550001' it is " 5550001", and the request's fields become kCall followed by "
  // 5550001".
  for (std::size_t at = 1; at < split->words.size(); ++at) rest += " " + split->words[at];
  std::optional<std::string> fields;
  // For `any`, `fields` stays empty, so rule.request is never set, and that is what stands for
  // every request. The other forms are rewritten as expected-reply words and read by
  // parseExpectedReply, so fields left out are not compared.
  if (first == "any") {
    if (split->words.size() != 1) {
      error = "--replace-reply: any takes nothing after it (it matches every request)";
      return false;
    }
  } else if (first == "cnx") {
    fields = std::string(kCnxRq) + rest;
  } else if (first == "call") {
    fields = std::string(kCall) + rest;
  } else if (first == "send" || first == kRawWord) {
    // `send` is dropped because the name follows it, and the parser skips the leading blank. `raw`
    // is kept because the parser needs it to read the next word as exact bytes.
    fields = first == "send" ? rest : kRawWord + rest;
  } else {
    error = "--replace-reply: unknown request " + quoted(first) +
            " (cnx, call, send, raw or any, then => and the reply)";
    return false;
  }
  if (fields) {
    rule.request = parseExpectedReply(*fields, error);
    if (!rule.request) {
      error = "--replace-reply: the request: " + error;
      return false;
    }
  }
  std::string reply = *split->expected;
  // Blanks around the reply must go before the comparisons below, or " close" would be read as the
  // name of a reply. Text of blanks alone becomes empty here and is refused by replyBytes.
  reply.erase(0, reply.find_first_not_of(" \t"));
  reply.erase(reply.find_last_not_of(" \t") + 1);
  if (reply == "close") {
    rule.by = ReplacedBy::kClose;
  } else if (reply == "reset") {
    rule.by = ReplacedBy::kReset;
  } else if (reply == "silent" || reply == "half-close") {
    error = "--replace-reply: " + reply +
            " is serve's alone (a turn with no reply that goes on would run into the next in "
            "the recording); close or reset end a turn without a reply here";
    return false;
  } else {
    // replyBytes also sets rule.rawReply. Fields not written are sent empty or as 0, unlike on the
    // request side, where they are left unchecked.
    std::optional<std::string> bytes = replyBytes(reply, rule.rawReply, error);
    if (!bytes) {
      error = "--replace-reply: the reply: " + error;
      return false;
    }
    rule.reply = std::move(*bytes);
  }
  // Rules keep the order of the command line, and one is added only after both its sides have been
  // read, so a refused rule leaves the list as it was.
  line.invocation.relay.faults.replaceReplies.push_back(std::move(rule));
  return true;
}

// A value that must not be empty, for the options whose text is taken as is.
bool nonEmpty(const char* option, const std::string& value, std::string& error) {
  if (value.empty()) error = std::string(option) + " needs a value";
  return !value.empty();
}

// A row gives the spelling, the name of its value (nullptr for a flag), the commands that take it,
// whether it shapes the printed output, the help text, an optional hint on what to use elsewhere,
// and the function that applies it. --help and --version have no such function, so they must be
// handled before a row is applied.
std::vector<OptionRow> makeOptionTable() {
  return {
      {"--host", "HOST", kConnecting | kRelay, false,
       std::string("station host (IPv4), default ") + kDefaultHost, nullptr, applyHost},
      {"--port", "PORT", kConnecting | kRelay, false,
       "station port, 1 to 65535, default " + number(STATION_PORT), nullptr, applyPort},
      {"--timeout", "SECONDS", kRequests | kScripts | kLoad | kServe, false,
       "longest wait for a connect or a reply, default " +
           number(static_cast<long long>(kDefaultTimeoutSeconds)),
       nullptr, applyTimeout},
      {"--raw", nullptr, kRequests | kScripts, true,
       "print each reply's wire text too, before a tab", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         // The assignment yields true, so it both stores the flag and reports success. This form
         // works only for a bool that is being set to true.
         return line.invocation.options.showWire = true;
       }},
      {"--json", nullptr, kRequests | kScripts | kLoad | kDecode | kConform | kServe | kRelay, true,
       "one JSON object a line instead of text", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.options.json = true;
       }},
      {"--junit", "FILE", kRequests | kScripts | kConform | kServe, false,
       "write a JUnit XML report for a CI server", nullptr, applyJunit},
      {"--html", "FILE", kRequests | kScripts | kConform, false,
       "write a self-contained HTML page of the run", nullptr, applyHtml},
      {"--no-reconnect", nullptr, kRequests | kScripts | kLoad, false,
       "no retry of a refused connect or a cut-off request", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         // Kept apart from the return: the assignment yields false, which would be taken for a
         // refused option.
         line.invocation.options.reconnect = false;
         return true;
       }},
      {"--progress", nullptr, kConnecting, false, "a spinner on stderr (the default on a terminal)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         // --progress and --no-progress write the same field, so the one applied last decides.
         line.invocation.options.progress = Progress::kOn;
         return true;
       }},
      {"--no-progress", nullptr, kConnecting, false, "never the spinner", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         line.invocation.options.progress = Progress::kOff;
         return true;
       }},
      {"--expect", "REPLY", kRequests, false, "right after a request: the reply it must get",
       "a script gives them after =>", applyExpect},
      {"--clients", "N", kLoad, false,
       "handsets, 1 to " + number(kMaxLoadClients) + ", default " + number(kDefaultLoadClients),
       nullptr, applyClients},
      {"--calls", "M", kLoad, false,
       "calls per handset, 1 to " + number(std::numeric_limits<std::int32_t>::max()) +
           ", default 1",
       nullptr, applyCalls},
      {"--number", "NUMBER", kLoad, false,
       std::string("number called, default ") + ACCEPTED_NUMBER + ", up to " +
           number(kArgumentChars) + " characters",
       nullptr, applyNumber},
      {"--listen", "[HOST:]PORT", kServe | kRelay, false, "where to listen; port 0: any free port",
       nullptr, applyListen},
      {"--accept-delay", "SECONDS", kServe, false,
       "accept each connect SECONDS late, as a busy station", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         // parseSeconds refuses 0, so a delay of 0 can only mean that the option was not given.
         return parseSeconds("--accept-delay", value, line.invocation.listen.acceptDelaySeconds,
                             error);
       }},
      {"--once", nullptr, kServe | kRelay, false, "end after the first client's session", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.listen.once = true;
       }},
      {"--station-command", "CMD", kConform, false,
       "start a fresh station with CMD when a case needs one", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.stationCommand = value;
         return nonEmpty("--station-command", value, error);
       }},
      {"--client-command", "CMD", kConform, false,
       "judge a handset run by CMD ({host}, {port} replaced)", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.clientCommand = value;
         return nonEmpty("--client-command", value, error);
       }},
      {"--client-timeout", "SECONDS", kConform, false,
       "its reply timeout: the bound for a hang follows it", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         // As 0 is refused, the default of 0 remains a clear sign that no client timeout was told.
         return parseSeconds("--client-timeout", value,
                             line.invocation.conform.clientTimeoutSeconds, error);
       }},
      {"--start-timeout", "SECONDS", kConform, false,
       "wait this long for the station to listen, default " +
           number(static_cast<long long>(kDefaultStartSeconds)),
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return parseSeconds("--start-timeout", value, line.invocation.conform.startSeconds, error);
       }},
      {"--pace", "FACTOR", kConform, false, "judge waits FACTOR as long (0.1: basestation-quick)",
       nullptr, applyPace},
      {"--cases", "PATTERN", kConform, false, "the ids or groups to run (wire,end.*, '!wire*')",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.cases = value;
         return nonEmpty("--cases", value, error);
       }},
      {"--rules-url", "BASE", kConform, false, "--html rule links to BASE/docs/protocol.md",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.rulesUrl = value;
         return nonEmpty("--rules-url", value, error);
       }},
      {"--list", nullptr, kConform, false, "name the cases, run none", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.list = true;
       }},
      {"--one-at-a-time", nullptr, kConform, false,
       "start the stations one at a time, on the one port", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.oneAtATime = true;
       }},
      {"--strict", nullptr, kConform, false, "a NON-STRICT case fails the run (status 1)", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.strict = true;
       }},
      {"--verbose", nullptr, kConform, false, "each case's wire log; with --list, each case's rule",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.verbose = true;
       }},
      {"--record", "FILE", kRelay, false, "write each client's session as a script to replay",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.relay.recordPath = value;
         return nonEmpty("--record", value, error);
       }},
      {"--wait-station", "SECONDS", kRelay, false,
       "hold a client SECONDS while the station is down", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         // Whole seconds only, unlike --timeout: "1.5" is refused by parseInt32.
         const std::optional<int> seconds =
             parseBoundedInt(value, 1, 86400, "--wait-station", error);
         if (seconds) line.invocation.relay.waitStationSeconds = *seconds;
         return seconds.has_value();
       }},
      {"--delay-replies", "MS", kRelay, false, "hold each reply MS milliseconds", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--delay-replies", &RelayFaults::delayMillis, value, line, error);
       }},
      {"--split-replies", nullptr, kRelay, false,
       "send each reply in two pieces " + number(kSplitGapMillis) + " ms apart", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.relay.faults.splitReplies = true;
       }},
      {"--reset-after", "N", kRelay, false, "reset the client after its Nth reply", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--reset-after", &RelayFaults::resetAfter, value, line, error);
       }},
      {"--drop-request", "N", kRelay, false, "close the client instead of forwarding request N",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--drop-request", &RelayFaults::dropRequest, value, line, error);
       }},
      {"--replace-reply", "RULE", kRelay, false, "RULE 'REQUEST => REPLY': answer for the station",
       nullptr, applyReplaceReply},
      {"--help", nullptr, kNoCommand, false, "this text (also -h); COMMAND --help: its part",
       nullptr, nullptr},
      {"--version", nullptr, kNoCommand, false, "the program's version", nullptr, nullptr},
  };
}

}  // namespace

const std::vector<OptionRow>& optionTable() {
  // Built on the first call and kept until the program ends, so the rows that findOption returns
  // stay valid and can be compared by address.
  static const std::vector<OptionRow> table = makeOptionTable();
  return table;
}

const CommandRow* findCommand(const CommandTable& commands, const std::string& name) {
  for (const CommandRow& row : commands) {
    // A row may have an empty name. It is skipped so that an empty argument does not select it;
    // such a row is reached through commandRow by its mode.
    if (*row.name != '\0' && name == row.name) return &row;
  }
  return nullptr;
}

const CommandRow& commandRow(const CommandTable& commands, Mode mode) {
  for (const CommandRow& row : commands) {
    if (row.mode == mode) return row;
  }
  // An unlisted mode gets the first row, so the result is always a row, provided that the table is
  // not empty.
  return commands.front();
}

const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : optionTable()) {
    // The whole spelling must match: "--time" does not find --timeout, and "-h" has no row of its
    // own.
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Uses `called`, not `name`, because a row's name can be empty and would leave a gap in the
// sentence. The commands come in the table's order.
std::string commandsTaking(const CommandTable& commands, const OptionRow& option) {
  std::vector<std::string> takers;
  for (const CommandRow& row : commands) {
    if ((option.commands & commandBit(row.mode)) != 0) takers.push_back(row.called);
  }
  return spokenList(takers);
}

std::string refusal(const CommandTable& commands, const OptionRow& option,
                    const CommandRow& command) {
  const CommandSet self = commandBit(command.mode);
  // Output options are refused as a group, so the user learns at once of all that the command does
  // not take. For decode that is --raw alone, since its bit is in --json's set, and the verb is
  // "does"; a command in neither set gets both names and "do".
  if (option.output) {
    std::vector<std::string> refused;
    for (const OptionRow& row : optionTable()) {
      if (row.output && (row.commands & self) == 0) refused.push_back(row.name);
    }
    return std::string(command.name) + ": " + spokenList(refused) +
           (refused.size() == 1 ? " does" : " do") + " not apply (" + command.prints + ")";
  }
  std::string text = std::string(option.name) + " is for " + commandsTaking(commands, option);
  // Clearing the lowest set bit leaves 0 when only one command takes the option: 4 & 3 is 0, but 6
  // & 5 is 4. So --clients gets "only" and --listen, shared by serve and relay, does not.
  if ((option.commands & (option.commands - 1)) == 0) text += " only";
  if (option.elsewhere != nullptr) text += std::string(" (") + option.elsewhere + ")";
  return text;
}

std::string usageLine(const CommandTable& commands) {
  std::string line = "usage: handset [OPTIONS] ";
  bool first = true;
  for (const CommandRow& row : commands) {
    if (!first) line += " | ";
    first = false;
    line += row.name;
    // The blank goes in only between two parts that are both there, so a row without a name or
    // without words leaves no double or trailing blank.
    if (*row.name != '\0' && *row.words != '\0') line += ' ';
    line += row.words;
  }
  return line + "   (handset --help for more)";
}

// `start` is the column the caller's line has already reached; nothing is written for it. Later
// lines are indented by `indent` blanks. The result ends with a newline even when there are no
// words.
std::string wrapWords(const std::vector<std::string>& words, std::size_t start,
                      std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::size_t column = start;
  bool lineStart = true;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. At column 74 a word of 5 characters ends at exactly 80
    // and stays, while one of 6 moves to the next line. A word wider than the line is still
    // written, since no break is made at a line's start.
    if (!lineStart && column + 1 + word.size() > kWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + '\n';
}

std::string helpRow(const std::string& left, const std::string& text) {
  // Where the text starts: past the widest option with its value, so each
  // option's one line fits.
  constexpr std::size_t kColumn = 27;
  std::string out = "  " + left;
  // The 1 keeps at least one blank before the text. A `left` of 24 characters makes `out` 26 long
  // and gets one blank; with 25 it is 27 long, so the text starts on the next line at the same
  // column.
  if (out.size() + 1 > kColumn) {
    out += '\n';
    out += std::string(kColumn, ' ');
  } else {
    out += std::string(kColumn - out.size(), ' ');
  }
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    // The last word has no blank after it. Its end is set to the text's size, so `at` then lies
    // past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out + wrapWords(words, kColumn, kColumn);
}

// Falls back to `called` for the row with an empty name, so the help never shows a blank heading.
std::string helpWord(const CommandRow& command) {
  return *command.name != '\0' ? command.name : command.called;
}

}  // namespace basestation
