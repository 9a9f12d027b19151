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

// Searched from the top; several codes share a text. The final row (code 0)
// is the default.
constexpr ErrorRow kErrorTable[] = {
    {kWsaEIntr, "Interrupted system call"},
    {kWsaEBadF, "Not a valid file descriptor"},
    {kWsaEAcces, "The requested address is protected"},
    {kWsaEFault, "Not a valid pointer"},
    {kWsaEInval, "The socket has already been shut down"},
    {kWsaEMFile, "The per-process descriptor table is full"},
    {kWsaEWouldBlock, "The requested operation would block"},
    {kWsaEInProgress, "The connection cannot be completed immediately"},
    {kWsaEAlready, "Previous connection attempt has not yet completed"},
    {kWsaENotSock, "Not a socket descriptor"},
    {kWsaEDestAddrReq, "No bind address was established"},
    {kWsaEMsgSize, "A length in the msghdr structure is invalid"},
    {kWsaEProtoType, "The type of socket and protocol do not match"},
    {kWsaENoProtoOpt, "The specified protocol is not supported"},
    {kWsaEProtoNoSupport, "The specified protocol is not supported"},
    {kWsaESocktNoSupport, "The specified address family is not supported"},
    {kWsaEOpNotSupp, "The specified address family is not supported"},
    {kWsaEPfNoSupport, "The specified address family is not supported"},
    {kWsaEAfNoSupport, "The specified address family is not supported"},
    {kWsaEAddrInUse, "The address is already in use"},
    {kWsaEAddrNotAvail, "The specified address is not available on this machine"},
    {kWsaENetDown, "The interface was not in the initialized state"},
    {kWsaENetUnreach, "The network is not reachable from this host"},
    {kWsaENetReset, "The network is not reachable from this host"},
    {kWsaEConnAborted, "A connection was forcibly closed by a peer"},
    {kWsaEConnReset, "A connection was forcibly closed by a peer"},
    {kWsaENoBufs, "No buffer space is available"},
    {kWsaEIsConn, "The socket is already connected"},
    {kWsaENotConn, "Receive on a socket that is not yet connected"},
    {kWsaEShutdown, "The socket has already been shut down"},
    {kWsaETooManyRefs, "Too many references"},
    {kWsaETimedOut, "A timeout occurred"},
    {kWsaEConnRefused, "The attempt to connect was forcefully rejected"},
    {kWsaELoop, "Loop detected"},
    {kWsaENameTooLong, "Name too long"},
    {kWsaEHostDown, "The networking subsystem has not been started up"},
    {kWsaEHostUnreach, "The host is not reachable"},
    {kWsaENotEmpty, "Not empty"},
    {kWsaEProcLim, "Unknown error"},
    {kWsaEUsers, "Unknown error"},
    {kWsaEDQuot, "Unknown error"},
    {kWsaEStale, "Unknown error"},
    {kWsaERemote, "The host is not reachable"},
    {kWsaEDiscon, "A connection was forcibly closed by a peer"},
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

}  // namespace basestation
