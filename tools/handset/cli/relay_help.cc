/*
 * Supplies the relay's part of the help as one fixed text: what it forwards and prints, option
 * descriptions, an example command and the exit statuses. The text takes no input and is not built
 * from the option structs, so a change in the relay's behaviour reaches the reader only when the
 * wording here is changed with it.
 */
#include "tools/handset/cli/relay_options.h"

namespace basestation {

// Each call returns a new string that the caller owns. The 5 ms named under --split-replies is
// typed out, not taken from kSplitGapMillis, so a change to that constant has to be repeated in
// the text.
std::string relayHelpText() {
  // The compiler joins these adjacent literals with nothing between them, so every piece ends in
  // its own newline; without it two help lines would run together. Columns are laid out by hand: a
  // description starts after 37 characters, as "  --once" is 8 characters followed by 29 blanks,
  // and continuation lines begin with 37 blanks to match.
  return "Relay: sits between a client under test and the station (--host, --port),\n"
         "forwarding every receive unchanged as one send, at once, both ways; closes\n"
         "and resets pass through as they came. Prints one line per event (TIME\n"
         "client N: connect, request, reply with its delay, closed/reset by the client\n"
         "or the station, note, fault, recorded, summary), notes where a client breaks\n"
         "the station's rules on stderr (decode's notes, and pipelined: a request before\n"
         "the previous reply; several_messages: more than one in one receive; split: a\n"
         "message over several receives), and a summary per client at the end.\n"
         "  --listen [HOST:]PORT               where clients connect (any local address\n"
         "                                     without HOST; port 0: one the system picks)\n"
         "  --record FILE                      write each client's session as a script that\n"
         "                                     replays it (handset script FILE): client 1 to\n"
         "                                     FILE, client N to FILE with .N before its\n"
         "                                     extension (session.2.txt)\n"
         "  --once                             end when the first client's session ends\n"
         "  --json                             one object per event: t (seconds since start),\n"
         "                                     client, event, and per event host, port,\n"
         "                                     station (listening); wire, bytes, name,\n"
         "                                     argument, param1, param2 (request, reply);\n"
         "                                     delay (reply); side (closed, reset); reason\n"
         "                                     (unreachable); note, text (note); text (fault);\n"
         "                                     file (recorded); requests, replies, end, notes\n"
         "                                     (summary)\n"
         "  --delay-replies MS                 hold each reply MS ms (the client's timeout)\n"
         "  --split-replies                    send each reply in two pieces 5 ms apart (a\n"
         "                                     client that takes one receive for a reply)\n"
         "  --reset-after N                    reset the client after its Nth reply (a station\n"
         "                                     that vanishes mid-session)\n"
         "  --drop-request N                   close the client's connection instead of\n"
         "                                     forwarding its Nth request (no reply comes)\n"
         "  handset relay --listen 1811 --once --record session.txt   # then run the client\n"
         "Runs until Ctrl-C or SIGTERM. Exit status: 0 no notes; 1 notes, the station\n"
         "unreachable for a client, a recording or output not written, or the port\n"
         "taken; 2 bad usage.\n";
}

}  // namespace basestation
