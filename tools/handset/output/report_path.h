// Whether a report or recording can be written where the user asked, found
// before a run starts, so a mistyped folder costs nothing.
#pragma once

#include <string>

namespace basestation {

// True when `path` can take a report: a regular file (or none yet) whose
// folder lets a file be made, or a device or pipe (opened when written, never
// here: a pipe with no reader would block). False with "cannot write PATH:
// REASON" in `error`.
bool checkOutputPath(const std::string& path, std::string& error);

}  // namespace basestation
