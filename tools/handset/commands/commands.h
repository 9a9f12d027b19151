// The handset's commands, run from a parsed command line, each in its own
// commands/NAME.cc and named by its row in command_table.cc. Each returns
// the process exit status; a command that reads no standard input ignores
// `in`.
#pragma once

#include <cstdio>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/cli/exit_status.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/link/station_link.h"

namespace basestation {

// Every command, one row each, in the order --help shows them: its name and
// words, its help, and the function that runs it (command_table.cc). The
// parser and --help are handed this table.
const CommandTable& commandTable();

// Sends the requests over one connection, each after the previous reply, and
// prints one line per reply on `out`; errors and the spinner go to `err`.
int runRequests(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Runs a script from its file (or `in` for "-") over one connection: every
// line checked first when it is no terminal, then one exchange per request.
int runScript(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Plays the station's side of a script for every client that connects
// (the script from `in` for "-"); see serve/listener.h for the statuses.
int runServe(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Offline: one readable line per text (from `in` when decodeInput is set);
// 1 when a text is not one well-formed message.
int runDecode(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Offline: the wire text of the one message.
int runEncode(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Many handsets at once, then the summary on `out`.
int runLoad(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

// Runs the conformance cases against a running station (--host/--port) or
// stations it starts itself (--station-command): one result a case, then
// the reports.
int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err);

// Relays clients to the station until Ctrl-C or SIGTERM (or, with --once,
// the first client's end): every event on `out`, notes on `err` too, then a
// summary per client. 0 without notes, 1 with notes or a failure.
int runRelay(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace basestation
