#include "console/terminal.h"

// mingw-w64 provides unistd.h's isatty too, so one source serves both builds.
#include <unistd.h>

namespace basestation {

bool isTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

}  // namespace basestation
