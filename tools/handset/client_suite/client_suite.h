// `handset conform --client-command CMD`: the handset suite, the station
// suite's mirror. Every selected case runs side by side, each on a loopback
// port of its own with its own run of CMD; the rows print in table order as
// the cases are decided, then the station suite's details, summary and
// reports.
#pragma once

#include <cstdio>

#include "tools/handset/cli/command_line.h"

namespace basestation {

// The exit status: 0 no case FAILED or BLOCKED, 1 otherwise, 2 bad usage,
// 130 or 143 when interrupted (every handset stopped first).
int runClientConform(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace basestation
