/*
 * Keeps two maps keyed by stream under one lock: the errno of the first failure, and a flag for
 * streams marked as lost. Writes and flushes record into them and return nothing, so callers carry
 * on; finishOutput does a last flush and turns what was recorded into one verdict. A stream has to
 * be marked lost before it is written to, since only writes after the mark set its flag.
 */
#include "tools/handset/output/output.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace basestation {

namespace {

// The errno of each stream's first failed write or flush (0: none yet).
// Load and conform write from several threads.
std::mutex failuresLock;
std::map<std::FILE*, int> firstFailures;
// Streams whose output goes nowhere; written to when their flag is true.
std::map<std::FILE*, bool> lostStreams;

void remember(std::FILE* out, int error) {
  const std::lock_guard<std::mutex> hold(failuresLock);
  int& first = firstFailures[out];
  // With ENOSPC stored, a later EPIPE changes nothing. An error of 0 leaves the slot open for a
  // later failure.
  if (first == 0) first = error;
}

int firstFailure(std::FILE* out) {
  const std::lock_guard<std::mutex> hold(failuresLock);
  const auto found = firstFailures.find(out);
  return found == firstFailures.end() ? 0 : found->second;
}

void flushRemembering(std::FILE* out) {
  // Cleared first, so a failure that sets no errno is not reported with a stale one.
  errno = 0;
  if (std::fflush(out) != 0) remember(out, errno);
}

// One message, its prefix `line`, written whole.
void writeMessage(std::FILE* err, std::string line, std::string_view text) {
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err);
}

}  // namespace

const char kMessagePrefix[] = "handset: ";

void printMessage(std::FILE* err, std::string_view text) {
  writeMessage(err, kMessagePrefix, text);
}

std::string messagePrefix(std::string_view command) {
  return "handset " + std::string(command) + ": ";
}

void printMessage(std::FILE* err, std::string_view command, std::string_view text) {
  writeMessage(err, messagePrefix(command), text);
}

void markLost(std::FILE* out) {
  const std::lock_guard<std::mutex> hold(failuresLock);
  lostStreams[out] = false;
}

void writeOutput(std::FILE* out, std::string_view text) {
  {
    const std::lock_guard<std::mutex> hold(failuresLock);
    const auto lost = lostStreams.find(out);
    // Empty text loses nothing, so a run that printed nothing on a lost stream can still finish
    // well.
    if (lost != lostStreams.end() && !text.empty()) lost->second = true;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) remember(out, errno);
}

void flushOutput(std::FILE* out) {
  flushRemembering(out);
}

bool finishOutput(std::FILE* out, std::string& error) {
  flushRemembering(out);
  {
    const std::lock_guard<std::mutex> hold(failuresLock);
    const auto lost = lostStreams.find(out);
    // Looked at before the errno, so this message wins over a remembered failure.
    if (lost != lostStreams.end() && lost->second) {
      error =
          "write error: standard output was closed, so the output was lost (run again with "
          "it open, or send it to /dev/null)";
      return false;
    }
  }
  const int failure = firstFailure(out);
  // Either sign is enough: with the stream's error flag set but no errno kept, the message stays
  // without a reason.
  if (std::ferror(out) == 0 && failure == 0) return true;
  error = "write error";
  if (failure != 0) error += std::string(": ") + std::strerror(failure);
  return false;
}

}  // namespace basestation
