#include "tools/handset/cli/options.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/cli/serve_options.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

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

// Any other number than the accepted one is busy: it with its last digit
// changed.
std::string busyNumber() {
  std::string busy = ACCEPTED_NUMBER;
  busy.back() = busy.back() == '2' ? '3' : '2';
  return busy;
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

// Seconds above 0 and at most kMaxTimeoutSeconds, for the option `name`.
bool parseSeconds(const char* name, const std::string& text, double& into, std::string& error) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || seconds != seconds) {
    error = std::string(name) + ": " + quoted(text) + " is not a number of seconds";
    return false;
  }
  if (!(seconds > 0) || seconds > kMaxTimeoutSeconds) {
    error = std::string(name) + " must be above 0 and at most " +
            std::to_string(static_cast<long>(kMaxTimeoutSeconds)) + " seconds, not " + text;
    return false;
  }
  into = seconds;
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
  if (host.find(':', colon + 1) != std::string::npos || host.front() == '[') {
    error = "--host " + quoted(host) + " is an IPv6 address, but the station speaks IPv4 only";
  } else {
    error = "--host " + quoted(host) + ": give the port with --port, not after a colon";
  }
  return false;
}

bool applyPort(const std::string& value, ArgsRead& line, std::string& error) {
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

// A value that must not be empty, for the options whose text is taken as is.
bool nonEmpty(const char* option, const std::string& value, std::string& error) {
  if (value.empty()) error = std::string(option) + " needs a value";
  return !value.empty();
}

std::string requestsHelp() {
  std::string text =
      "Requests (several go over one connection, each sent after the previous reply):\n";
  for (const RequestWord& word : requestWords()) text += helpRow(word.syntax, word.help);
  return text;
}

std::vector<CommandRow> makeCommandTable() {
  const std::string accepted = ACCEPTED_NUMBER;
  const std::string busy = busyNumber();
  const std::string cnxOk = "CNX OK 0 " + number(CNX_OK_PARAM2);
  return {
      {Mode::kRequests, "", "requests", "REQUEST [--expect REPLY]...", "", requestsHelp(),
       "Missing integers are 0. Each reply is printed on a line of its own as\n"
       "  NAME ARGUMENT param1=P1 param2=P2\n"
       "The station answers only on its turn, seconds later.\n"
       "  handset call " +
           busy + " --expect BUSY cnx --expect '" + cnxOk + "'\n"},
      {Mode::kScript, "script", "scripts", "FILE", "",
       "Scripts (handset script FILE): one request a line in the words above,\n"
       "optionally followed by \" => \" and the expected reply (or raw TEXT: its exact\n"
       "bytes, escaped as for raw, blanks as \\x20); lines starting with # and blank\n"
       "lines are skipped; quote words with blanks ('DECONN RQ'). All\n"
       "requests go over one connection; each exchange is printed as\n"
       "LINE: REQUEST => REPLY and every mismatch is reported with its line number.\n"
       "FILE - reads standard input: from a terminal, an interactive session on one\n"
       "connection. Example file:\n"
       "  # connect, then one call of each outcome\n"
       "  cnx => " +
           cnxOk + "\n  call " + accepted + " 3 12 => ACCEPTED " + accepted + " 3 12\n  call " +
           busy + " => BUSY " + busy + "\n",
       ""},
      {Mode::kDecode, "decode", "decode", "[TEXT... | -]",
       "decode prints what the wire text reads as; --json prints its fields and wire text",
       "Offline (no connection):\n" +
           helpRow("decode TEXT...",
                   "wire text to the readable form; with - (or no TEXT and standard input no "
                   "terminal), one text a line from standard input (at most " +
                       number(kMaxLineChars) +
                       " characters a line). Notes what the station reads otherwise than meant "
                       "(a wrong field letter, a count at or below zero, a field past the end, "
                       "text cut or holding a NUL, a digit outside 0-9, a name not the "
                       "protocol's, bytes after the message); any note makes status 1"),
       ""},
      {Mode::kEncode, "encode", "encode", "NAME [ARGUMENT] PARAM1 [PARAM2]",
       "encode prints only the wire text",
       helpRow("encode NAME [ARGUMENT] PARAM1 [PARAM2]", "a message to its wire text"), ""},
      {Mode::kLoad, "load", "load", "", "load prints a summary, not replies",
       "Load: N handsets at once (the station holds " + number(STATION_CAPACITY) +
           "), each placing M calls one\n"
           "after another; prints replies by name and reply latency (min, p50, p90, p99,\n"
           "max).\n",
       ""},
      {Mode::kServe, "serve", "serve", "SCRIPT", "serve shows each request in its script's words",
       "Serve (handset serve SCRIPT): a scripted station for a handset's error paths.\n"
       "Plays the station's side of a script for every client that connects, each\n"
       "from the first line, several at once: each line REQUEST => REPLY expects\n"
       "REQUEST and answers REPLY (any message in the words of --expect, fields not\n"
       "written sent as 0 or empty, or raw TEXT for exact bytes); a line without =>\n"
       "is answered as the station would; the request any accepts whatever the\n"
       "client sends. A request other than the line's fails that line and the\n"
       "client is closed; so is a client that sends nothing within --timeout.\n"
       "Prints #CLIENT LINE: REQUEST => WHAT WAS DONE, one line per turn. The script\n"
       "is checked whole before listening (- reads standard input).\n",
       "Directives, a line each, change how the next request line is answered:\n" +
           helpRow("wait 2.5", "reply 2.5 s late") +
           helpRow("silent", "no reply (the handset must time out)") +
           helpRow("close", "close the connection instead of replying") +
           helpRow("reset", "reset the connection instead of replying") +
           helpRow("half-close",
                   "end the sending side instead of replying; later requests are read, never "
                   "answered") +
           helpRow("pieces 3",
                   "send the reply in 3 pieces, " + number(kPiecePauseMillis) + " ms apart") +
           "Example (a call that is not reachable, then a station that hangs up):\n"
           "  cnx => " +
           cnxOk + "\n  call " + accepted + " => UNREACH " + accepted + "\n  close\n  any\n"},
      {Mode::kConform, "conform", "conform", "", "conform prints a table of cases",
       "Conformance (handset conform): runs cases with stable ids against a station\n"
       "and prints one result a case (the verdicts are below). Without\n"
       "--station-command the station at --host/--port must be fresh, with no other\n"
       "client; the cases that leave it running run over up to " +
           number(STATION_CAPACITY) +
           " connections, and\n"
           "the suite's departure ends the station's run. A full run takes about 4.5\n"
           "minutes (the main session about 3.5); each row (--json: each object) is\n"
           "printed once its session has ended, in table order, the details and the\n"
           "summary last.\n",
       "  handset conform --station-command build/default/bin/basestation --junit r.xml\n"
       "Exit status of conform: 0 no case FAILED or BLOCKED, 1 one or more, 2 bad usage,\n"
       "3 the station not reached within --start-timeout, or not fresh (no case run);\n"
       "130 on Ctrl-C, 143 on SIGTERM, after its stations are stopped and its reports\n"
       "written.\n"},
      {Mode::kRelay, "relay", "relay", "--listen [HOST:]PORT", "",
       "Relay (handset relay): sits between a client under test and the station at\n"
       "--host/--port. Each client gets its own station connection at once; every\n"
       "receive goes on unchanged as one send, immediately, both ways; closes and\n"
       "resets pass through as they came, and the relay outlives the station's runs.\n"
       "One line an event on stdout: TIME client N: connect, request, reply (with its\n"
       "delay), closed/reset by the client or the station, unreachable, note, fault,\n"
       "recorded, summary. --json: one object an event with t (seconds), client,\n"
       "event and, by event, host, port, station; wire (up to 200 bytes), bytes, name,\n"
       "argument, param1, param2; delay; side; reason; note, text; file; requests,\n"
       "replies, end, notes (summary). Notes, on stderr too, where a client breaks a\n"
       "rule the station relies on: decode's notes, pipelined (a request before the\n"
       "previous reply), several_messages (more than one in one receive), split (a\n"
       "message over several receives, each piece answered).\n",
       "  handset relay --listen 1811 --once --record session.txt   # then the client\n"
       "Runs until Ctrl-C or SIGTERM, then a summary per client. Exit status of relay:\n"
       "0 no notes; 1 notes, the station unreachable for a client, a recording or\n"
       "output not written, or the port taken; 2 bad usage.\n"},
  };
}

std::vector<OptionRow> makeOptionTable() {
  return {
      {"--host", "HOST", kConnecting | kRelay, false,
       std::string("station host (IPv4), default ") + kDefaultHost, nullptr, applyHost},
      {"--port", "PORT", kConnecting | kRelay, false,
       "station port, 1 to 65535, default " + number(STATION_PORT), nullptr, applyPort},
      {"--timeout", "SECONDS", kRequests | kScripts | kLoad | kServe, false,
       "wait for the connection and for each reply at most this long (serve: for each "
       "request), above 0 and at most " +
           number(static_cast<long long>(kMaxTimeoutSeconds)) + ", default " +
           number(static_cast<long long>(kDefaultTimeoutSeconds)),
       nullptr, applyTimeout},
      {"--raw", nullptr, kRequests | kScripts, true,
       "print each reply's wire text too, before a tab", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.options.showWire = true;
       }},
      {"--json", nullptr, kRequests | kScripts | kLoad | kDecode | kConform | kServe | kRelay, true,
       "one JSON object a line instead: name, argument, param1, param2, wire, seconds (request "
       "sent to whole reply), request (its words as typed), and line, expected, matched and "
       "reconnected (sent again on a new connection) where they apply; decode: name, argument, "
       "param1, param2, wire, notes (their names: kind, count_not_positive, past_end, text_cut, "
       "text_nul, digit, unknown_name, trailing_bytes); load prints one object: clients, calls, "
       "number, asked, answered, not_echoing, seconds, replies (by name), latency (min, p50, "
       "p90, p99, max) and handsets (handset, replies, reconnected, median, failure); conform one "
       "object a "
       "case (id, group, title, result, message, seconds, expected and received when they "
       "differ, blocked_by for BLOCKED, wire_log), then {\"summary\": {cases, ok, failed, "
       "blocked, non_strict, informational, seconds}}; serve one object an event: event "
       "(connected, turn, ended, turned-away), client, and for a turn line, request (as "
       "written), received, held, then action (reply, silent, close, reset, half-close), reply, "
       "delay, pieces and seconds, or failure and expected; ended has held and lines; relay one "
       "object an event (below). Text holds bytes as U+0000-U+00FF, so non-ASCII bytes are "
       "\\u00XX (read "
       "them back as Latin-1)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.options.json = true;
       }},
      {"--junit", "FILE", kRequests | kScripts | kConform | kServe, false,
       "write a JUnit XML report: a testcase per request (LINE: REQUEST), a failure for a reply "
       "other than expected, an error for one that got none; conform: a testsuite a group, a "
       "testcase a case, BLOCKED as skipped; serve: a testcase a turn (#CLIENT LINE: REQUEST)",
       nullptr, applyJunit},
      {"--html", "FILE", kRequests | kScripts | kConform, false,
       "write one self-contained HTML page of the run to open in any browser: the summary, a row "
       "per request or case folding out its wire log, and a timeline with a lane per client "
       "connection, failed marks linked to their rows",
       nullptr, applyHtml},
      {"--no-reconnect", nullptr, kRequests | kScripts | kLoad, false,
       "a refused connect fails at once, and a request is not sent again when the station ends "
       "its run before replying (by default connects are tried until --timeout and such a "
       "request alone is sent once more on a new connection, said on stderr)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         line.invocation.options.reconnect = false;
         return true;
       }},
      {"--progress", nullptr, kConnecting, false,
       "show a spinner with the time waited on stderr (the default when stderr is a terminal)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         line.invocation.options.progress = Progress::kOn;
         return true;
       }},
      {"--no-progress", nullptr, kConnecting, false, "never show the spinner", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         line.invocation.options.progress = Progress::kOff;
         return true;
       }},
      {"--help", nullptr, kNoCommand, false, "this text (also -h)", nullptr, nullptr},
      {"--version", nullptr, kNoCommand, false, "the program's version", nullptr, nullptr},
      {"--expect", "REPLY", kRequests, false,
       "right after a request's words: the reply it must get, in the words of send (NAME "
       "[ARGUMENT] [PARAM1 [PARAM2]]); only the fields given are checked, \"(empty)\" is the "
       "empty name",
       "a script gives them after =>", applyExpect},
      {"--clients", "N", kLoad, false,
       "handsets, 1 to " + number(kMaxLoadClients) + ", default " + number(kDefaultLoadClients),
       nullptr, applyClients},
      {"--calls", "M", kLoad, false,
       "calls per handset, 1 to " + number(std::numeric_limits<std::int32_t>::max()) +
           ", default 1",
       nullptr, applyCalls},
      {"--number", "NUMBER", kLoad, false,
       "number called, at most " + number(kArgumentChars) + " characters, default " +
           ACCEPTED_NUMBER,
       nullptr, applyNumber},
      {"--listen", "[HOST:]PORT", kServe | kRelay, false,
       "where to listen: serve by default on every local address, port " + number(STATION_PORT) +
           " (0: any free port, said on stderr); relay needs it (where the client under test "
           "connects; any local address without HOST, 0: any free port, said in its first line)",
       nullptr, applyListen},
      {"--once", nullptr, kServe | kRelay, false,
       "end after the first client's session: serve's status is 0 when every line held, 1 "
       "otherwise, and without it serve runs until Ctrl-C (status 130); relay then prints its "
       "summary",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.listen.once = true;
       }},
      {"--station-command", "CMD", kConform, false,
       "start the station with CMD (through the shell) whenever a case needs a fresh one; also "
       "runs the cases that end its run or take its port",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.stationCommand = value;
         return nonEmpty("--station-command", value, error);
       }},
      {"--start-timeout", "SECONDS", kConform, false,
       "wait this long for the station to listen: one started with --station-command, or the "
       "one at --host/--port, whose refused connects are tried again until then (unreached, "
       "status 3), default " +
           number(static_cast<long long>(kDefaultStartSeconds)),
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return parseSeconds("--start-timeout", value, line.invocation.conform.startSeconds, error);
       }},
      {"--cases", "PATTERN", kConform, false,
       "ids or groups to run, * and ? as wildcards, several separated by commas (wire,end.*), "
       "!PATTERN leaves out what it matches ('!wire*': all but the wire cases)",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.conform.cases = value;
         return nonEmpty("--cases", value, error);
       }},
      {"--list", nullptr, kConform, false, "name the cases, run none", nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.list = true;
       }},
      {"--strict", nullptr, kConform, false,
       "a NON-STRICT case (a time off by more than the tight bound) fails the run as a FAILED "
       "one does (status 1)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.strict = true;
       }},
      {"--verbose", nullptr, kConform, false,
       "each case's wire log with times; with --list, each case's rule in docs/protocol.md",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.conform.verbose = true;
       }},
      {"--record", "FILE", kRelay, false,
       "write each client's session as a script that replays it (handset script FILE): client "
       "1 to FILE, client N to FILE with .N before its extension (session.2.txt)",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         line.invocation.relay.recordPath = value;
         return nonEmpty("--record", value, error);
       }},
      {"--delay-replies", "MS", kRelay, false, "hold each reply MS ms (a client's reply timeout)",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--delay-replies", &RelayFaults::delayMillis, value, line, error);
       }},
      {"--split-replies", nullptr, kRelay, false,
       "send each reply in two pieces " + number(kSplitGapMillis) +
           " ms apart (a client that takes one receive for one reply)",
       nullptr,
       [](const std::string&, ArgsRead& line, std::string&) {
         return line.invocation.relay.faults.splitReplies = true;
       }},
      {"--reset-after", "N", kRelay, false,
       "reset the client after its Nth reply (a station that vanishes mid-session)", nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--reset-after", &RelayFaults::resetAfter, value, line, error);
       }},
      {"--drop-request", "N", kRelay, false,
       "close the client's connection instead of forwarding its Nth request (a reply that "
       "never comes)",
       nullptr,
       [](const std::string& value, ArgsRead& line, std::string& error) {
         return applyFault("--drop-request", &RelayFaults::dropRequest, value, line, error);
       }},
  };
}

}  // namespace

const std::vector<CommandRow>& commandTable() {
  static const std::vector<CommandRow> table = makeCommandTable();
  return table;
}

const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> table = makeOptionTable();
  return table;
}

const CommandRow* findCommand(const std::string& name) {
  for (const CommandRow& row : commandTable()) {
    if (*row.name != '\0' && name == row.name) return &row;
  }
  return nullptr;
}

const CommandRow& commandRow(Mode mode) {
  for (const CommandRow& row : commandTable()) {
    if (row.mode == mode) return row;
  }
  return commandTable().front();
}

const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : optionTable()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string commandsTaking(const OptionRow& option) {
  std::vector<std::string> takers;
  for (const CommandRow& row : commandTable()) {
    if ((option.commands & commandBit(row.mode)) != 0) takers.push_back(row.called);
  }
  return spokenList(takers);
}

std::string refusal(const OptionRow& option, const CommandRow& command) {
  const CommandSet self = commandBit(command.mode);
  if (option.output) {
    std::vector<std::string> refused;
    for (const OptionRow& row : optionTable()) {
      if (row.output && (row.commands & self) == 0) refused.push_back(row.name);
    }
    return std::string(command.name) + ": " + spokenList(refused) +
           (refused.size() == 1 ? " does" : " do") + " not apply (" + command.prints + ")";
  }
  std::string text = std::string(option.name) + " is for " + commandsTaking(option);
  if ((option.commands & (option.commands - 1)) == 0) text += " only";
  if (option.elsewhere != nullptr) text += std::string(" (") + option.elsewhere + ")";
  return text;
}

std::string usageLine() {
  std::string line = "usage: handset [OPTIONS] ";
  bool first = true;
  for (const CommandRow& row : commandTable()) {
    if (!first) line += " | ";
    first = false;
    line += row.name;
    if (*row.name != '\0' && *row.words != '\0') line += ' ';
    line += row.words;
  }
  return line + "   (handset --help for more)";
}

std::string wrapWords(const std::vector<std::string>& words, std::size_t start,
                      std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::size_t column = start;
  bool lineStart = true;
  for (const std::string& word : words) {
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
  constexpr std::size_t kColumn = 37;  // where the text starts
  std::string out = "  " + left;
  if (out.size() + 1 > kColumn) {
    out += '\n';
    out += std::string(kColumn, ' ');
  } else {
    out += std::string(kColumn - out.size(), ' ');
  }
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out + wrapWords(words, kColumn, kColumn);
}

}  // namespace basestation
