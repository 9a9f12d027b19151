// What every conformance run shares at its two ends, the station suite's
// and the handset suite's: the usage refused before it starts, and its end:
// the exit status its verdicts and an interruption give, its --html page,
// its --junit report and the word of an interruption.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/suite/case_result.h"

namespace basestation {

// False, with the message on `err`, for a --cases pattern with an empty item.
bool casesPatternHolds(const ConformOptions& conform, std::FILE* err);
// False, with the message on `err`, for a --junit report that cannot be
// written, checked before a run of minutes.
bool reportPathHolds(const Options& options, std::FILE* err);

// What a run judged and how it ended, for its reports.
struct ConformRun {
  std::string target;   // what it judged, in words ("stations started by CMD")
  const char* started;  // what it started, stopped at an interruption: "stations", "handsets"
  double seconds = 0;
  int signal = 0;   // the signal that interrupted it, 0 for none
  double pace = 1;  // the pace the station was judged at (--pace)
};

// Writes the --html page and the --junit report of `results` (and of the
// `leftOut` cases) of `run` and returns its exit status; an interruption is
// said on `err`, naming what the run started as stopped.
int endConformRun(const Invocation& invocation, const std::vector<CaseResult>& results,
                  const std::vector<LeftOut>& leftOut, const ConformRun& run, std::FILE* err);

// The end of a run that judged no case (`why`): its --html page and --junit
// report say so, as its one message on `err` does; status 3 (1 when a report
// could not be written).
int endUnjudgedRun(const Invocation& invocation, const std::string& target, const std::string& why,
                   double seconds, std::FILE* err);

}  // namespace basestation
