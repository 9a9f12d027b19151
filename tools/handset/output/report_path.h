// Whether a report or recording can be written where the user asked, found
// before a run starts, so a mistyped folder costs nothing.
#pragma once

#include <string>

namespace basestation {

// How a file is written: whole beside its path, then renamed over it (every
// report), or in place as it goes (the relay's recordings).
enum class OutputWrite { kWhole, kInPlace };

// True when `path` can take a report: a regular file that may be written (or
// none yet) whose folder lets a file be made (for one written whole, also
// when the file is there), or a device or pipe (opened when written, never
// here: a pipe with no reader would block). False with "cannot write PATH:
// REASON" in `error`.
bool checkOutputPath(const std::string& path, std::string& error,
                     OutputWrite write = OutputWrite::kWhole);

}  // namespace basestation
