#include "tools/handset/output/output.h"

#include <cerrno>
#include <cstring>

namespace basestation {

namespace {

int firstFailure = 0;  // errno of the first failed flush

void flushRemembering(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) != 0 && firstFailure == 0) firstFailure = errno;
}

}  // namespace

void printMessage(std::FILE* err, std::string_view text) {
  std::string line = "handset: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err);
}

void writeOutput(std::FILE* out, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && firstFailure == 0) {
    firstFailure = errno;
  }
}

void flushOutput(std::FILE* out) {
  flushRemembering(out);
}

bool finishOutput(std::FILE* out, std::string& error) {
  flushRemembering(out);
  if (std::ferror(out) == 0 && firstFailure == 0) return true;
  error = "write error";
  if (firstFailure != 0) error += std::string(": ") + std::strerror(firstFailure);
  return false;
}

}  // namespace basestation
