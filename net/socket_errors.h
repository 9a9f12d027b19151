// Socket error texts and the two checks that turn a failed (-1) socket result
// into an error report line on standard error, then either process exit or
// LostConnection.
#pragma once

#include <cstdint>

namespace basestation {

// The socket error table, one row per code the station knows: X(name,
// Windows Sockets number, text). The numbers are the codes the station
// reports on every platform (the names follow WSAE..., which are macros on
// Windows); each platform's source translates its own errors into them. The
// lookup takes the first matching row; several codes share a text.
#define BASESTATION_SOCKET_ERRORS(X)                                                    \
  X(kWsaEIntr, 10004, "Interrupted system call")                                        \
  X(kWsaEBadF, 10009, "Not a valid file descriptor")                                    \
  X(kWsaEAcces, 10013, "The requested address is protected")                            \
  X(kWsaEFault, 10014, "Not a valid pointer")                                           \
  X(kWsaEInval, 10022, "The socket has already been shut down")                         \
  X(kWsaEMFile, 10024, "The per-process descriptor table is full")                      \
  X(kWsaEWouldBlock, 10035, "The requested operation would block")                      \
  X(kWsaEInProgress, 10036, "The connection cannot be completed immediately")           \
  X(kWsaEAlready, 10037, "Previous connection attempt has not yet completed")           \
  X(kWsaENotSock, 10038, "Not a socket descriptor")                                     \
  X(kWsaEDestAddrReq, 10039, "No bind address was established")                         \
  X(kWsaEMsgSize, 10040, "A length in the msghdr structure is invalid")                 \
  X(kWsaEProtoType, 10041, "The type of socket and protocol do not match")              \
  X(kWsaENoProtoOpt, 10042, "The specified protocol is not supported")                  \
  X(kWsaEProtoNoSupport, 10043, "The specified protocol is not supported")              \
  X(kWsaESocktNoSupport, 10044, "The specified address family is not supported")        \
  X(kWsaEOpNotSupp, 10045, "The specified address family is not supported")             \
  X(kWsaEPfNoSupport, 10046, "The specified address family is not supported")           \
  X(kWsaEAfNoSupport, 10047, "The specified address family is not supported")           \
  X(kWsaEAddrInUse, 10048, "The address is already in use")                             \
  X(kWsaEAddrNotAvail, 10049, "The specified address is not available on this machine") \
  X(kWsaENetDown, 10050, "The interface was not in the initialized state")              \
  X(kWsaENetUnreach, 10051, "The network is not reachable from this host")              \
  X(kWsaENetReset, 10052, "The network is not reachable from this host")                \
  X(kWsaEConnAborted, 10053, "A connection was forcibly closed by a peer")              \
  X(kWsaEConnReset, 10054, "A connection was forcibly closed by a peer")                \
  X(kWsaENoBufs, 10055, "No buffer space is available")                                 \
  X(kWsaEIsConn, 10056, "The socket is already connected")                              \
  X(kWsaENotConn, 10057, "Receive on a socket that is not yet connected")               \
  X(kWsaEShutdown, 10058, "The socket has already been shut down")                      \
  X(kWsaETooManyRefs, 10059, "Too many references")                                     \
  X(kWsaETimedOut, 10060, "A timeout occurred")                                         \
  X(kWsaEConnRefused, 10061, "The attempt to connect was forcefully rejected")          \
  X(kWsaELoop, 10062, "Loop detected")                                                  \
  X(kWsaENameTooLong, 10063, "Name too long")                                           \
  X(kWsaEHostDown, 10064, "The networking subsystem has not been started up")           \
  X(kWsaEHostUnreach, 10065, "The host is not reachable")                               \
  X(kWsaENotEmpty, 10066, "Not empty")                                                  \
  X(kWsaEProcLim, 10067, "Unknown error")                                               \
  X(kWsaEUsers, 10068, "Unknown error")                                                 \
  X(kWsaEDQuot, 10069, "Unknown error")                                                 \
  X(kWsaEStale, 10070, "Unknown error")                                                 \
  X(kWsaERemote, 10071, "The host is not reachable")                                    \
  X(kWsaEDiscon, 10101, "A connection was forcibly closed by a peer")                   \
  X(kWsaHostNotFound, 11001, "No such host is known")                                   \
  X(kWsaTryAgain, 11002, "Temporary failure in name resolution")                        \
  X(kWsaNoRecovery, 11003, "A nonrecoverable error occurred during a name lookup")      \
  X(kWsaNoData, 11004, "The name has no address of the requested kind")

enum SocketError : int {
#define BASESTATION_SOCKET_ERROR_NAME(name, number, text) name = number,
  BASESTATION_SOCKET_ERRORS(BASESTATION_SOCKET_ERROR_NAME)
#undef BASESTATION_SOCKET_ERROR_NAME
};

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

}  // namespace basestation
