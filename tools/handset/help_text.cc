/*
 * Holds the handset's two usage texts: a fixed one-line reminder and the full help, assembled on
 * each call. The station's port, number and capacity are put in from the protocol constants, so
 * the help follows them when they change. All other defaults are plain words in the text and must
 * be kept in step by hand.
 */
#include "tools/handset/help_text.h"

#include "protocol/station_constants.h"
#include "tools/handset/command_line.h"

namespace basestation {

// The pieces join into one line with nothing between them, so a piece that ends inside the line
// needs its own trailing space, as after PARAM1. There is no newline at the end; whoever prints it
// has to supply one.
const char kUsageLine[] =
    "usage: handset [OPTIONS] REQUEST... | decode TEXT... | encode NAME [ARGUMENT] PARAM1 "
    "[PARAM2] | load [--clients N] [--calls M]   (handset --help for more)";

std::string helpText() {
  // Used twice below, in the opening sentence and as the default of --port, so the two cannot
  // disagree.
  const std::string port = std::to_string(STATION_PORT);
  const std::string number = ACCEPTED_NUMBER;
  // Neighbouring literals are joined before any + applies, so each + needs a std::string on one
  // side; the inserted values provide it. Columns are aligned with spaces, and a source line
  // broken for width, as before "RQ\n", continues the same printed line. Backslashes meant for the
  // reader are doubled: "\\0" prints as \0 and "\\\\" as two backslashes. The defaults 3, 1 and 45
  // and the exit statuses are typed here as text, so a change to the real ones must be repeated in
  // these lines.
  return "handset: talks to a base station on TCP port " + port +
         " in its own wire protocol.\n"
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
         "                                     ACCEPTED, BUSY, UNREACH and END; no PARAM2 for CNX "
         "RQ\n"
         "  raw TEXT                           wire text as given, with \\0, \\xHH and \\\\ "
         "escapes\n"
         "Missing integers are 0. Each reply is printed on a line of its own as\n"
         "  NAME ARGUMENT param1=P1 param2=P2\n"
         "The station answers only on its turn, seconds later.\n"
         "\n"
         "Offline (no connection):\n"
         "  decode TEXT...                     wire text to the readable form\n"
         "  encode NAME [ARGUMENT] PARAM1 [PARAM2]\n"
         "                                     a message to its wire text\n"
         "\n"
         "Load: N handsets at once (the station holds " +
         std::to_string(STATION_CAPACITY) +
         "), each placing M calls one\n"
         "after another; prints replies by name and reply latency.\n"
         "  --clients N                        handsets, default 3\n"
         "  --calls M                          calls per handset, default 1\n"
         "  --number NUMBER                    number called, default " +
         number +
         "\n"
         "\n"
         "Options:\n"
         "  --host HOST                        station host, default 127.0.0.1\n"
         "  --port PORT                        station port, default " +
         port +
         "\n"
         "  --timeout SECONDS                  wait for each reply at most this long, default "
         "45\n"
         "  --raw                              print each reply's wire text too, before a tab\n"
         "  --progress                         show a spinner with the time waited on stderr\n"
         "                                     (the default when stderr is a terminal)\n"
         "  --no-progress                      never show the spinner\n"
         "  --help, -h                         this text\n"
         "  --version                          the program's version\n"
         "\n"
         "Exit status: 0 every reply received; 1 the station refused, closed or did not\n"
         "answer in time; 2 bad usage.\n";
}

}  // namespace basestation
