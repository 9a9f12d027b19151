// What every conformance run shares at its two ends, the station suite's
// and the handset suite's: the usage refused before it starts, and its end:
// the exit status its verdicts and an interruption give, its --html page,
// its --junit report and the word of an interruption.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/suite/case_result.h"

namespace basestation {

// False, with the message on `err`, for a --cases pattern with an empty item.
bool casesPatternHolds(const ConformOptions& conform, std::FILE* err);
// False, with the message on `err`, for a --junit report that cannot be
// written, checked before a run of minutes.
bool reportPathHolds(const Options& options, std::FILE* err);

// Writes the --html page and the --junit report of `results` (and of the
// `leftOut` cases) of a run of `seconds` that `signal` interrupted (0: none)
// and returns its exit status; an interruption is said on `err`, naming
// what the run started (`started`: "stations", "handsets") as stopped.
int endConformRun(const Invocation& invocation, const std::vector<CaseResult>& results,
                  const std::vector<LeftOut>& leftOut, double seconds, int signal,
                  const char* started, std::FILE* err);

}  // namespace basestation
