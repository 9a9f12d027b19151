#include "net/socket_errors.h"

#include <cstdio>
#include <cstdlib>

#include "net/socket_ops.h"

namespace {

struct ErrorRow {
  int code;
  const char* text;
};

// Searched from the top; several codes share a text. The final row (code 0)
// is the default.
constexpr ErrorRow kErrorTable[] = {
    {10004, "Interrupted system call"},
    {10009, "Not a valid file descriptor"},
    {10013, "The requested address is protected"},
    {10014, "Not a valid pointer"},
    {10022, "The socket has already been shut down"},
    {10024, "The per-process descriptor table is full"},
    {10035, "The requested operation would block"},
    {10036, "The connection cannot be completed immediately"},
    {10037, "Previous connection attempt has not yet completed"},
    {10038, "Not a socket descriptor"},
    {10039, "No bind address was established"},
    {10040, "A length in the msghdr structure is invalid"},
    {10041, "The type of socket and protocol do not match"},
    {10042, "The specified protocol is not supported"},
    {10043, "The specified protocol is not supported"},
    {10044, "The specified address family is not supported"},
    {10045, "The specified address family is not supported"},
    {10046, "The specified address family is not supported"},
    {10047, "The specified address family is not supported"},
    {10048, "The address is already in use"},
    {10049, "The specified address is not available on this machine"},
    {10050, "The interface was not in the initialized state"},
    {10051, "The network is not reachable from this host"},
    {10052, "The network is not reachable from this host"},
    {10053, "A connection was forcibly closed by a peer"},
    {10054, "A connection was forcibly closed by a peer"},
    {10055, "No buffer space is available"},
    {10056, "The socket is already connected"},
    {10057, "Receive on a socket that is not yet connected"},
    {10058, "The socket has already been shut down"},
    {10059, "Too many references"},
    {10060, "A timeout occurred"},
    {10061, "The attempt to connect was forcefully rejected"},
    {10062, "Loop detected"},
    {10063, "Name too long"},
    {10064, "The networking subsystem has not been started up"},
    {10065, "The host is not reachable"},
    {10066, "Not empty"},
    {10067, "Unknown error"},
    {10068, "Unknown error"},
    {10069, "Unknown error"},
    {10070, "Unknown error"},
    {10071, "The host is not reachable"},
    {10101, "A connection was forcibly closed by a peer"},
    {0, "Unknown error"},
};

}  // namespace

const char* socketErrorText(int code) {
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
  const int code = lastSocketError();
  reportSocketError(code);
  throw LostConnection(code);
}
