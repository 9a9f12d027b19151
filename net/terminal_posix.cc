/*
 * True only when isatty answers 1 for the stream's descriptor.
 */
#include <unistd.h>

#include "net/terminal.h"

bool isTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}
