// Socket error texts and the two checks that turn a failed (-1) socket result
// into an error report line on standard error, then either process exit or
// LostConnection.
#pragma once

#include <cstdint>

// Thrown by checkConnection to leave the run loop; carries the socket error.
class LostConnection {
 public:
  explicit LostConnection(std::int32_t code) : code(code) {}
  std::int32_t code;
};

// The station's text for a Windows Sockets error number; "Unknown error" when
// the table has no row for it. The text is static.
const char* socketErrorText(int code);

// Writes "BaseStation:" and the text for `code` as one line on standard error,
// flushed.
void reportSocketError(int code);

// For -1 only: reports lastSocketError() and exits with status 1 through the
// normal exit (stdio is flushed; nothing of the station is torn down).
void checkFatal(std::intptr_t result);

// For -1 only: reports lastSocketError() and throws LostConnection with it.
void checkConnection(std::intptr_t result);
