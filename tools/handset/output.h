// Standard output that may fail (a full disk, a closed file): failures are
// remembered and reported once at the end, as "handset: write error: ...".
#pragma once

#include <cstdio>
#include <string>

namespace basestation {

// Flushes `out` so a reader of a pipe sees what was written, remembering the
// reason of the first failure.
void flushOutput(std::FILE* out);

// Flushes `out` a last time. False, with "write error: REASON" in `error`,
// when any write to it failed.
bool finishOutput(std::FILE* out, std::string& error);

}  // namespace basestation
