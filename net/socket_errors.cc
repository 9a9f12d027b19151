/*
 * Looks socket error codes up in a table built from the header's row list, and turns a result of
 * -1 into a printed line followed by process exit or an exception.
 */
#include "net/socket_errors.h"

#include <cstdio>
#include <cstdlib>

#include "net/socket_ops.h"

namespace basestation {
namespace {

struct ErrorRow {
  int code;
  const char* text;
};

// The table's rows in order, searched from the top.
constexpr ErrorRow kErrorTable[] = {
#define BASESTATION_SOCKET_ERROR_ROW(name, number, text) {name, text},
    BASESTATION_SOCKET_ERRORS(BASESTATION_SOCKET_ERROR_ROW)
#undef BASESTATION_SOCKET_ERROR_ROW
    // The default row, which ends every search.
    {0, "Unknown error"},
};

}  // namespace

const char* socketErrorText(int code) {
  // The last row's code 0 is a sentinel that stops any search, so no bounds check is needed.
  const ErrorRow* row = kErrorTable;
  while (row->code != 0 && row->code != code) ++row;
  return row->text;
}

void reportSocketError(int code) {
  std::fprintf(stderr, "BaseStation:%s\n", socketErrorText(code));
  std::fflush(stderr);
}

void checkFatal(std::intptr_t result) {
  if (result != -1) return;
  reportSocketError(lastSocketError());
  std::exit(1);
}

void checkConnection(std::intptr_t result) {
  if (result != -1) return;
  // Kept in a local so that the exception carries the reported code even if printing changes the
  // last error.
  const int code = lastSocketError();
  reportSocketError(code);
  throw LostConnection(code);
}

}  // namespace basestation
