// `handset conform`: runs the conformance cases against a running station
// (--host/--port) or against stations it starts itself (--station-command),
// and reports one result a case. The cases live in cases/, one file a group;
// the harness in client_line, station_process, timeline, main_session and
// fresh_sessions; the reports in report and junit.
#pragma once

#include <cstdio>
#include <string>

#include "tools/handset/cli/command_line.h"

namespace basestation {

// The verdicts, as `handset --help` explains them.
std::string conformHelpText();

// Runs `handset conform`.
int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace basestation
