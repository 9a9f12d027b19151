/*
 * Builds the handset's help as plain strings, without printing anything or keeping any state. The
 * short usage line is a fixed literal, while helpText joins literals with the station's constants
 * and the command line's limits, so the numbers taken from constants follow them when they change.
 * The numbers in its examples are derived from the accepted number, which keeps each example
 * request and its expected reply in agreement. The part on conform comes from conformHelpText and
 * is appended at the end.
 */
#include "tools/handset/cli/help_text.h"

#include <limits>

#include "protocol/station_constants.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/conform.h"
#include "tools/handset/cli/script.h"

namespace basestation {

// The header declares this array extern, and that declaration must be seen first: a const array at
// namespace scope would otherwise be private to this source file and the other users would fail to
// link. The text is fixed, so a change to a command's form has to be made here by hand, whereas
// usageLine in options.cc builds its line from the command table.
const char kUsageLine[] =
    "usage: handset [OPTIONS] REQUEST... | script FILE | decode [TEXT...|-] | encode NAME "
    "[ARGUMENT] PARAM1 [PARAM2] | load [--clients N] [--calls M]   (handset --help for more)";

namespace {

// Takes the widest signed type so that int constants convert without loss. Constants held as
// double are cast by the caller first: std::to_string on a double would print 45.000000 where the
// help wants 45.
std::string number(long long value) {
  return std::to_string(value);
}

}  // namespace

// Returns one long sum evaluated from left to right. The first literal is added to `port`, a
// std::string, so every later piece is appended to a std::string; two bare literals joined by +
// would not compile. Neighbouring literals without a + are merged by the compiler, which is why
// most lines need none. The text is built anew on each call, and the caller owns the result.
std::string helpText() {
  // Kept as a string because the port appears twice, in the opening sentence and as the default of
  // --port.
  const std::string port = number(STATION_PORT);
  // Used for the call request, the script example, the default of --number and the jq example, so
  // all of them name the same number.
  const std::string accepted = ACCEPTED_NUMBER;
  // Any other number is busy: the accepted one with its last digit changed.
  std::string busy = accepted;
  // Changes only the last digit, so the length stays that of a valid number. A number ending in 2
  // now ends in 3, and one with any other ending now ends in 2; either way the result differs from
  // the accepted one. Always writing 2 would leave a number that already ends in 2 unchanged, and
  // the BUSY examples would then call the accepted number. The accepted number must not be empty,
  // since back() on an empty string is undefined.
  busy.back() = busy.back() == '2' ? '3' : '2';
  // Line breaks and indents are typed by hand and nothing wraps the result, so a constant that
  // grows by some digits pushes the rest of its line to the right. Some limits and defaults are
  // typed in as well: "1 to 65535" for --port, and "default 1" for --calls, which repeats the
  // initial value of Options::calls. They do not follow a change in the code. The timeout limits
  // are cast to whole numbers, 1000000 and 45, so a default with a fraction would be shown without
  // it.
  return "handset: talks to a base station on TCP port " + port +
         " in its own wire protocol.\n"
         "\n"
         "usage: handset [OPTIONS] REQUEST...\n"
         "       handset [OPTIONS] script FILE\n"
         "       handset [OPTIONS] load [--clients N] [--calls M] [--number NUMBER]\n"
         "       handset [--json] decode [TEXT... | -]\n"
         "       handset encode NAME [ARGUMENT] PARAM1 [PARAM2]\n"
         "       handset conform [--host HOST] [--port PORT] [--station-command CMD]\n"
         "               [--cases PATTERN] [--list] [--verbose] [--json] [--junit FILE]\n"
         "               [--html FILE]\n"
         "\n"
         "Requests (several go over one connection, each sent after the previous reply):\n"
         "  cnx [PARAM1]                       ask to be connected (\"CNX RQ\")\n"
         "  call NUMBER [PARAM1 [PARAM2]]      place a call; the station answers ACCEPTED for " +
         accepted +
         ",\n"
         "                                     BUSY for any other number\n"
         "  send NAME [ARGUMENT] PARAM1 [PARAM2]\n"
         "                                     any message by name; ARGUMENT only for CALL,\n"
         "                                     ACCEPTED, BUSY, UNREACH and END; no PARAM2 for CNX "
         "RQ\n"
         "  raw TEXT                           wire text as given, 1 to " +
         number(kRequestBufferSize) +
         " bytes, with \\0, \\xHH\n"
         "                                     and \\\\ escapes\n"
         "  --expect REPLY                     right after a request's words: the reply it must\n"
         "                                     get, in the words of send (NAME [ARGUMENT]\n"
         "                                     [PARAM1 [PARAM2]]); only the fields given are\n"
         "                                     checked, \"(empty)\" is the empty name\n"
         "Missing integers are 0. Each reply is printed on a line of its own as\n"
         "  NAME ARGUMENT param1=P1 param2=P2\n"
         "The station answers only on its turn, seconds later.\n"
         "  handset call " +
         busy + " --expect BUSY cnx --expect 'CNX OK 0 " + number(CNX_OK_PARAM2) +
         "'\n"
         "\n"
         "Scripts: one request a line in the words above, optionally followed by\n"
         "\" => \" and the expected reply; lines starting with # and blank lines are\n"
         "skipped; quote words with blanks ('DECONN RQ'). All requests go over one\n"
         "connection; each exchange is printed as LINE: REQUEST => REPLY and every\n"
         "mismatch is reported with its line number. FILE - reads standard input:\n"
         "from a terminal, an interactive session on one connection. Example file:\n"
         "  # connect, then one call of each outcome\n"
         "  cnx => CNX OK 0 " +
         number(CNX_OK_PARAM2) +
         "\n"
         "  call " +
         accepted + " 3 12 => ACCEPTED " + accepted +
         " 3 12\n"
         "  call " +
         busy + " => BUSY " + busy +
         "\n"
         "\n"
         "Offline (no connection):\n"
         "  decode TEXT...                     wire text to the readable form; with - (or no\n"
         "                                     TEXT and standard input no terminal), one text\n"
         "                                     a line from standard input (at most " +
         number(kMaxLineChars) +
         "\n"
         "                                     characters a line). Notes what the station\n"
         "                                     reads otherwise than meant (a wrong field\n"
         "                                     letter, a count at or below zero, a field past\n"
         "                                     the end, text cut or holding a NUL, a digit\n"
         "                                     outside 0-9, a name not the protocol's, bytes\n"
         "                                     after the message); any note makes status 1\n"
         "  encode NAME [ARGUMENT] PARAM1 [PARAM2]\n"
         "                                     a message to its wire text\n"
         "\n"
         "Load: N handsets at once (the station holds " +
         number(STATION_CAPACITY) +
         "), each placing M calls one\n"
         "after another; prints replies by name and reply latency (min, p50, p90, p99,\n"
         "max).\n"
         "  --clients N                        handsets, 1 to " +
         number(kMaxLoadClients) + ", default " + number(kDefaultLoadClients) +
         "\n"
         "  --calls M                          calls per handset, 1 to " +
         number(std::numeric_limits<std::int32_t>::max()) +
         ", default 1\n"
         "  --number NUMBER                    number called, at most " +
         number(kArgumentChars) + " characters, default " + accepted +
         "\n"
         "\n"
         "Options:\n"
         "  --host HOST                        station host (IPv4), default " +
         kDefaultHost +
         "\n"
         "  --port PORT                        station port, 1 to 65535, default " +
         port +
         "\n"
         "  --timeout SECONDS                  wait for the connection and for each reply at\n"
         "                                     most this long, above 0 and at most " +
         number(static_cast<long long>(kMaxTimeoutSeconds)) + ", default " +
         number(static_cast<long long>(kDefaultTimeoutSeconds)) +
         "\n"
         "  --raw                              print each reply's wire text too, before a tab\n"
         "  --json                             one JSON object a line instead: name, argument,\n"
         "                                     param1, param2, wire, seconds (request sent to\n"
         "                                     whole reply), request (its words as typed), and\n"
         "                                     line, expected, matched and reconnected (sent\n"
         "                                     again on a new connection) where they apply;\n"
         "                                     decode: name, argument, param1, param2, wire,\n"
         "                                     notes (their names: kind, count_not_positive,\n"
         "                                     past_end, text_cut, text_nul, digit,\n"
         "                                     unknown_name, trailing_bytes); load prints one\n"
         "                                     object: clients, calls, number, asked,\n"
         "                                     answered, not_echoing, seconds, replies (by\n"
         "                                     name), latency (min, p50, p90, p99, max) and\n"
         "                                     handsets (handset, replies, median, failure).\n"
         "                                     Text holds bytes as U+0000-U+00FF, so non-ASCII\n"
         "                                     bytes are \\u00XX (read them back as Latin-1)\n"
         "  --junit FILE                       requests and scripts: write a JUnit XML report,\n"
         "                                     a testcase per request (LINE: REQUEST), a\n"
         "                                     failure for a reply other than expected, an\n"
         "                                     error for one that got none\n"
         "  --html FILE                        requests, scripts and conform: write one\n"
         "                                     self-contained HTML page of the run (open it\n"
         "                                     in any browser): the summary, a row per\n"
         "                                     request or case folding out its wire log,\n"
         "                                     and a timeline of every client connection\n"
         "  --no-reconnect                     requests and scripts: a refused connect fails\n"
         "                                     at once, and a request is not sent again when\n"
         "                                     the station ends its run before replying (by\n"
         "                                     default connects are tried until --timeout and\n"
         "                                     such a request is sent once more on a new\n"
         "                                     connection, said on stderr)\n"
         "  --progress                         show a spinner with the time waited on stderr\n"
         "                                     (the default when stderr is a terminal)\n"
         "  --no-progress                      never show the spinner\n"
         "  --help, -h                         this text\n"
         "  --version                          the program's version\n"
         "\n"
         "  handset --json call " +
         accepted + " cnx | jq -r '.name + \" \" + (.seconds | tostring)'\n" +
         "  handset --json decode 'X6CNX OKI10I46976'     # {... \"notes\":[\"kind\"]}\n"
         "  handset script session.txt --junit report.xml  # for a CI server\n"
         "  handset script session.txt --html report.html  # for a person\n"
         "  handset --no-reconnect cnx                     # a station that must not restart\n"
         "\n"
         "Exit status: 0 every reply received (and as expected); 1 the station refused,\n"
         "closed or did not answer in time, a reply differed from the expected one, a\n"
         "decoded text was malformed, or output could not be written; 2 bad usage;\n"
         "130 interrupted (Ctrl-C).\n"
         "\n" +
         conformHelpText();
}

}  // namespace basestation
