// The handset's commands, run from a parsed command line. Each returns the
// process exit status: 0 every reply received, 1 the station refused, closed
// or did not answer in time.
#pragma once

#include <cstdio>

#include "tools/handset/command_line.h"

namespace basestation {

constexpr int kExitOk = 0;
constexpr int kExitStation = 1;
constexpr int kExitUsage = 2;

// Sends the requests over one connection, each after the previous reply, and
// prints one line per reply on `out`; errors and the spinner go to `err`.
int runExchange(const Invocation& invocation, std::FILE* out, std::FILE* err);

// Offline: one readable line per text.
int runDecode(const Invocation& invocation, std::FILE* out);

// Offline: the wire text of the one message.
int runEncode(const Invocation& invocation, std::FILE* out);

// Many handsets at once, then the summary table on `out`.
int runLoad(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace basestation
