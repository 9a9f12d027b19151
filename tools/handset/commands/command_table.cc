// Every command of the handset, one row each: its name and words, its part
// of --help, its exit statuses and the function that runs it. The parser
// (cli/) reads these rows; a new command is its row here and its file
// commands/NAME.cc.
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/cli/serve_options.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// conform keeps its entry's form, which reads no standard input.
int runConformCommand(const Invocation& invocation, std::FILE*, std::FILE* out, std::FILE* err) {
  // The rows hold functions that take an input stream as well, while runConform is declared
  // without one, so it cannot stand in its row directly. This adapter leaves the input parameter
  // unnamed and drops it. The exit status goes back unchanged, so whatever runConform returns is
  // what the command reports. If runConform ever needs standard input, its declaration in
  // commands.h and this call have to change together.
  return runConform(invocation, out, err);
}

// Any other number than the accepted one is busy: it with its last digit
// changed.
std::string busyNumber() {
  // A copy, so the edit below touches only this string and never the constant. The accepted number
  // must have at least one character: back() on an empty string is undefined behaviour.
  std::string busy = ACCEPTED_NUMBER;
  // The digit is compared before it is replaced, and the two outcomes make sure the result differs
  // from the accepted number: an ending of 7 becomes 2, and an ending of 2, which would otherwise
  // stay the same, becomes 3. The length and all earlier digits are kept, so the result still
  // looks like a number of the same kind. Writing '2' without the test would make the help show
  // the accepted number as the busy one whenever it ends in 2.
  busy.back() = busy.back() == '2' ? '3' : '2';
  return busy;
}

// Builds the help text of the requests row: a fixed heading, then one row for each entry of
// requestWords(). Because the rows come from that list and are not written out here, a request
// word added there shows up in the help without a change in this file. makeCommandTable() calls
// this once, while it fills the first row.
std::string requestsHelp() {
  std::string text =
      "Requests, over one connection, each sent after the previous reply; each reply\n"
      "is printed as NAME ARGUMENT param1=P1 param2=P2 (missing integers are 0):\n";
  // The rows appear in the order requestWords() gives them. Nothing is put between them, so
  // helpRow has to end its own line; the serve row below relies on the same when it chains its
  // directives and then goes straight on with plain text. With an empty list the help would end
  // after the heading.
  for (const RequestWord& word : requestWords()) text += helpRow(word.syntax, word.help);
  return text;
}

// Requests and scripts end alike: both exchange requests over one connection.
std::string exchangeStatus() {
  // One text serves both the requests row and the scripts row, so an edit here changes the help of
  // both commands. The statuses are written by hand, not taken from the constants in
  // exit_status.h: when runRequests or runScript returns something new, this text has to be
  // changed too. The compiler joins the adjacent pieces with nothing between them, so each line
  // needs its own \n.
  return "Exit status: 0 every reply received (and as expected); 1 the station refused,\n"
         "closed or did not answer in time, a reply differed from the expected one, or\n"
         "output or a report could not be written; 2 bad usage; 130 interrupted\n"
         "(Ctrl-C).\n";
}

// Builds all rows in one go. The fields are given by position: mode, the word typed on the command
// line, the help topic, the operands, a note on what is printed, the main help, further details,
// examples, exit statuses, then the function that reads the words and the one that runs the
// command. Most of them are plain text, so two swapped texts still compile and only show up as
// misplaced help. A part that does not apply is "", as with the details of encode, and must not be
// left out, or the later fields would shift. The requests row has an empty command word, since a
// request such as call is typed directly after handset.
std::vector<CommandRow> makeCommandTable() {
  // Held as std::string because the texts below are chained with +, which cannot join two
  // literals: at least one side of each first + has to be a string.
  const std::string accepted = ACCEPTED_NUMBER;
  // Taken once, so the requests, script and serve-style examples cannot drift apart: the script
  // example both calls this number and expects it back in the BUSY reply.
  const std::string busy = busyNumber();
  // The expected answer to cnx in the words of --expect: the name, then the two integers, with no
  // argument between them. The name contains a blank, which is why the shell example puts the
  // whole reply in single quotes. The requests, script and serve examples share this string and
  // follow CNX_OK_PARAM2; the wire texts in the decode examples are literals and do not.
  const std::string cnxOk = "CNX OK 0 " + std::to_string(CNX_OK_PARAM2);
  // The order of the rows is the order --help shows. Limits such as kMaxLineChars,
  // STATION_CAPACITY, STATION_PORT and kPiecePauseMillis are put into the text from their
  // constants, so the help follows them. Run times such as "about 70 s" and the number 5550001 in
  // the conform and relay rows are literals and must be kept up to date by hand.
  return {
      {Mode::kRequests, "", "requests", "REQUEST [--expect REPLY]...", "", requestsHelp(),
       "The station answers only on its turn, seconds later. --expect takes the words\n"
       "of send (NAME [ARGUMENT] [PARAM1 [PARAM2]]); only the fields given are checked,\n"
       "\"(empty)\" is the empty name. A request the station's end cut off is sent\n"
       "once more on a new connection (said on stderr) unless --no-reconnect.\n",
       "  handset call " + busy + " --expect BUSY cnx --expect '" + cnxOk +
           "'\n"
           "  handset --json call " +
           accepted + " cnx | jq -r '.name + \" \" + (.seconds | tostring)'\n",
       exchangeStatus(), readRequestWords, runRequests},
      {Mode::kScript, "script", "scripts", "FILE", "",
       "Scripts (handset script FILE): one request a line in the words of the requests,\n"
       "optionally followed by \" => \" and the expected reply, all over one connection;\n"
       "each exchange is printed as LINE: REQUEST => REPLY. FILE - reads standard\n"
       "input: from a terminal, an interactive session on one connection.\n",
       "A reply is written in the words of --expect, or as raw TEXT: its exact bytes,\n"
       "escaped as for raw, blanks as \\x20. Lines starting with # and blank lines are\n"
       "skipped; quote words with blanks ('DECONN RQ'). Every mismatch is reported\n"
       "with its line number. Example file:\n"
       "  # connect, then one call of each outcome\n"
       "  cnx => " +
           cnxOk + "\n  call " + accepted + " 3 12 => ACCEPTED " + accepted + " 3 12\n  call " +
           busy + " => BUSY " + busy + "\n",
       "  handset script session.txt --junit report.xml  # for a CI server\n"
       "  handset script session.txt --html report.html  # a page to read\n",
       exchangeStatus(), readScriptWords, runScript},
      {Mode::kDecode, "decode", "decode", "[TEXT... | -]",
       "decode prints what the wire text reads as; --json prints its fields and wire text",
       "Decode (handset decode TEXT...): wire text to the readable form, offline; with\n"
       "- (or no TEXT and standard input no terminal), one text a line from standard\n"
       "input. A note says where the station reads a text otherwise than meant.\n",
       "The notes: a wrong field letter, a count at or below zero, a field past the\n"
       "end, text cut or holding a NUL, a digit outside 0-9, a name not the\n"
       "protocol's, bytes after the message. At most " +
           std::to_string(kMaxLineChars) + " characters a line.\n",
       "  handset decode 'S6CNX OKI10I46976'\n"
       "  handset --json decode 'X6CNX OKI10I46976'     # {... \"notes\":[\"kind\"]}\n",
       "Exit status: 0 every text well formed; 1 a note, or output not written; 2 bad\n"
       "usage.\n",
       readDecodeWords, runDecode},
      {Mode::kEncode, "encode", "encode", "NAME [ARGUMENT] PARAM1 [PARAM2]",
       "encode prints only the wire text",
       "Encode (handset encode NAME [ARGUMENT] PARAM1 [PARAM2]): a message to its wire\n"
       "text, offline.\n",
       "", "  handset encode CALL " + accepted + " 3 12\n",
       "Exit status: 0 the wire text printed; 1 output not written; 2 bad usage.\n",
       readEncodeWords, runEncode},
      {Mode::kLoad, "load", "load", "", "load prints a summary, not replies",
       "Load (handset load): N handsets at once (the station holds " +
           std::to_string(STATION_CAPACITY) +
           "), each placing M\n"
           "calls one after another; prints replies by name and reply latency (min, p50,\n"
           "p90, p99, max).\n",
       "", "  handset --json load --clients 3 --calls 2\n",
       "Exit status: 0 every call answered; 1 a call not answered, or output not\n"
       "written; 2 bad usage; 130 interrupted (Ctrl-C).\n",
       readNoWords, runLoad},
      {Mode::kServe, "serve", "serve", "SCRIPT", "serve shows each request in its script's words",
       "Serve (handset serve SCRIPT): a scripted station for a handset's error paths.\n"
       "Plays the station's side of SCRIPT (- reads standard input) for every client\n"
       "that connects, each from the first line, several at once: a line REQUEST =>\n"
       "REPLY expects REQUEST and answers REPLY; a line without => is answered as the\n"
       "station would; the request any accepts whatever the client sends. Prints\n"
       "#CLIENT LINE: REQUEST => WHAT WAS DONE, one line per turn.\n",
       "REPLY is any message in the words of --expect (fields not written sent as 0 or\n"
       "empty), or raw TEXT for exact bytes. The script is checked whole before\n"
       "listening. A request other than the line's fails that line and the client is\n"
       "closed; so is a client that sends nothing within --timeout. Without --listen,\n"
       "serve listens on every local address, port " +
           std::to_string(STATION_PORT) +
           "; a port chosen for 0 is said\n"
           "on stderr.\n"
           "Directives, a line each, change how the next request line is answered:\n" +
           helpRow("wait 2.5", "reply 2.5 s late") +
           helpRow("silent", "no reply (the handset must time out)") +
           helpRow("close", "close the connection instead of replying") +
           helpRow("reset", "reset the connection instead of replying") +
           helpRow("half-close", "end sending instead; later requests unanswered") +
           helpRow("pieces 3", "send the reply in 3 pieces, " + std::to_string(kPiecePauseMillis) +
                                   " ms apart") +
           helpRow("expect-close within 6", "the client leaves at this line, within 6 s") +
           helpRow("connection", "the script of the next connection starts") +
           "A request split over receives or sent before the previous reply, or a client\n"
           "gone during a wait, silent or pieces, fails its line.\n"
           "Example (a call that is not reachable, then a station that hangs up):\n"
           "  cnx => " +
           cnxOk + "\n  call " + accepted + " => UNREACH " + accepted + "\n  close\n  any\n",
       "  handset serve --listen 1811 --once --junit serve.xml station.txt\n",
       "Exit status: with --once, 0 every line held, 1 a line did not hold or a report\n"
       "was not written; 2 bad usage or a script that cannot be played. Without --once\n"
       "serve runs until Ctrl-C (130) or SIGTERM (143), its reports written first.\n",
       readScriptWords, runServe},
      // The suite's run time is at home here; docs/conform.md is checked
      // against it (tests/e2e/docs/reference_test.py).
      {Mode::kConform, "conform", "conform", "", "conform prints a table of cases",
       "Conformance (handset conform): runs cases with stable ids against a station\n"
       "and prints one result a case. Without --station-command the station at\n"
       "--host/--port must be fresh, with no other client. With it, the sessions run\n"
       "side by side, each station in a network of its own or on the port that\n"
       "replaces {port} in CMD: a full run takes about 70 s.\n",
       "The cases that leave the station running run over up to " +
           std::to_string(STATION_CAPACITY) +
           " connections, and\n"
           "the suite's departure ends the station's run; --station-command adds the cases\n"
           "that end its run or take its port. Each row (--json: each object) is printed\n"
           "once its case is decided, in table order, the details and the summary last.\n"
           "--cases takes ids or groups, * and ? as wildcards, several separated by commas\n"
           "(wire,end.*); !PATTERN leaves out what it matches ('!wire*': all but wire).\n"
           "--client-command judges a handset instead: the suite plays the station, each\n"
           "case on a port of its own, side by side (about 46 s); the handset connects to\n"
           "{host}:{port} (also HANDSET_HOST, HANDSET_PORT), sends CNX RQ and CALL 5550001\n"
           "{param1} {param2} (also HANDSET_PARAM1, HANDSET_PARAM2: judged where CMD names\n"
           "them), and leaves.\n",
       "  handset conform --station-command build/default/bin/basestation --junit r.xml\n"
       "  handset conform --list --verbose\n"
       "  handset conform --client-command 'myphone --host {host} --port {port}'\n",
       "Exit status: 0 no case FAILED or BLOCKED, 1 one or more (--strict: or\n"
       "NON-STRICT), 2 bad usage, 3 the station not reached within --start-timeout, or\n"
       "not fresh (no case run); 130 on Ctrl-C, 143 on SIGTERM, after its stations are\n"
       "stopped and its reports written.\n",
       readNoWords, runConformCommand},
      {Mode::kRelay, "relay", "relay", "--listen [HOST:]PORT", "",
       "Relay (handset relay): sits between a client under test and the station at\n"
       "--host/--port. Each client gets its own station connection at once; every\n"
       "receive goes on unchanged as one send, immediately, both ways; closes and\n"
       "resets pass through as they came, and the relay outlives the station's runs.\n"
       "One line an event on stdout; notes, on stderr too, where a client breaks a\n"
       "rule the station relies on. Runs until Ctrl-C or SIGTERM (or --once).\n",
       "Events: connect, waiting, request, reply (with its delay), closed/reset by the\n"
       "client or the station, unreachable, left-held, turned-away, note, fault,\n"
       "dropped (lines a slow reader missed); recorded and summary, never dropped.\n"
       "Notes: decode's, pipelined (a request before the previous reply),\n"
       "several_messages (more than one in one receive), split (a message over\n"
       "several receives, each piece maybe answered alone). --listen without HOST:\n"
       "any local address; a port chosen for 0 is\n"
       "said in the first line. --record writes client N to FILE with .N before its\n"
       "extension (session.2.txt). --replace-reply: REQUEST in request words, only\n"
       "the fields given matched (call: every CALL; any: every request); REPLY in\n"
       "serve's reply words (UNREACH 5550001, END, (empty), raw TEXT), or close or\n"
       "reset; the station still answers, at its pace, and the relay sends REPLY\n"
       "instead (told as a fault; the reply written by the relay).\n",
       "  handset relay --listen 1811 --once --record session.txt   # then the client\n"
       "  handset relay --listen 1811 --replace-reply 'call 5550001 => UNREACH 5550001'\n",
       "Exit status: 0 no notes; 1 notes, the station unreachable for a client (or\n"
       "a client that left while held), a client turned away, a recording or the\n"
       "output not written whole (lines or bytes dropped), or the port taken; 2\n"
       "bad usage or a --record path that cannot be written. Ctrl-C and SIGTERM end\n"
       "the relay as any end does: its summaries, then 0 or 1.\n",
       readRelayWords, runRelay},
  };
}

}  // namespace

// Hands out a reference to one shared, constant table, so callers need no copy, and references to
// its rows stay valid until static objects are destroyed at program exit.
const CommandTable& commandTable() {
  // Built on the first call and only once; the language makes this hold even when several threads
  // call at the same time. Waiting for the first call also means requestWords() and the helpers
  // are not run during static initialization on this table's account, as they would be for a table
  // at namespace scope.
  static const CommandTable table = makeCommandTable();
  return table;
}

}  // namespace basestation
