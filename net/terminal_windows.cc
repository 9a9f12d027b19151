/*
 * Tests for nonzero, because _isatty does not promise exactly 1.
 */
#include <io.h>

#include "net/terminal.h"

bool isTerminal(std::FILE* stream) {
  return ::_isatty(::_fileno(stream)) != 0;
}
