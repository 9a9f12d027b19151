// Socket error texts and the two checks that turn a failed (-1) socket result
// into an error report line on standard error, then either process exit or
// LostConnection.
#pragma once

#include <cstdint>

namespace basestation {

// Windows Sockets error numbers, the codes the station reports on every
// platform (named after WSAE..., which are macros on Windows).
enum SocketError : int {
  kWsaEIntr = 10004,
  kWsaEBadF = 10009,
  kWsaEAcces = 10013,
  kWsaEFault = 10014,
  kWsaEInval = 10022,
  kWsaEMFile = 10024,
  kWsaEWouldBlock = 10035,
  kWsaEInProgress = 10036,
  kWsaEAlready = 10037,
  kWsaENotSock = 10038,
  kWsaEDestAddrReq = 10039,
  kWsaEMsgSize = 10040,
  kWsaEProtoType = 10041,
  kWsaENoProtoOpt = 10042,
  kWsaEProtoNoSupport = 10043,
  kWsaESocktNoSupport = 10044,
  kWsaEOpNotSupp = 10045,
  kWsaEPfNoSupport = 10046,
  kWsaEAfNoSupport = 10047,
  kWsaEAddrInUse = 10048,
  kWsaEAddrNotAvail = 10049,
  kWsaENetDown = 10050,
  kWsaENetUnreach = 10051,
  kWsaENetReset = 10052,
  kWsaEConnAborted = 10053,
  kWsaEConnReset = 10054,
  kWsaENoBufs = 10055,
  kWsaEIsConn = 10056,
  kWsaENotConn = 10057,
  kWsaEShutdown = 10058,
  kWsaETooManyRefs = 10059,
  kWsaETimedOut = 10060,
  kWsaEConnRefused = 10061,
  kWsaELoop = 10062,
  kWsaENameTooLong = 10063,
  kWsaEHostDown = 10064,
  kWsaEHostUnreach = 10065,
  kWsaENotEmpty = 10066,
  kWsaEProcLim = 10067,
  kWsaEUsers = 10068,
  kWsaEDQuot = 10069,
  kWsaEStale = 10070,
  kWsaERemote = 10071,
  kWsaEDiscon = 10101,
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
