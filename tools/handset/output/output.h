// Standard output that may fail (a full disk, a closed file): failures are
// remembered and reported once at the end, as the message "write error: ...".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace basestation {

// What every message of the handset starts with: the program's name.
extern const char kMessagePrefix[];

// Writes kMessagePrefix, `text` and a line end on `err` in one write, so
// messages of several threads never mix within a line.
void printMessage(std::FILE* err, std::string_view text);

// How the messages of a command that prints its own live view begin, naming
// it: "handset relay: ".
std::string messagePrefix(std::string_view command);
// printMessage with messagePrefix(command).
void printMessage(std::FILE* err, std::string_view command, std::string_view text);

// Writes `text` to `out`, remembering the reason if it cannot be written
// (stdio may write, and fail, before any flush).
void writeOutput(std::FILE* out, std::string_view text);

// Flushes `out` so a reader of a pipe sees what was written, remembering the
// reason of the first failure.
void flushOutput(std::FILE* out);

// Marks `out` as lost: its descriptor was closed when the program started, so
// whatever is written to it goes nowhere and counts as a failed write.
void markLost(std::FILE* out);

// Flushes `out` a last time. False, with "write error: REASON" in `error`,
// when any write to it failed.
bool finishOutput(std::FILE* out, std::string& error);

}  // namespace basestation
