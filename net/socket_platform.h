// Inside the socket layer only: the platform's socket headers and the few
// platform calls that socket_ops_common.cc builds the shared operations on.
// Each platform source implements the calls.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "net/socket_ops.h"

namespace basestation::platform {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddressLength = int;
constexpr int kShutdownSending = SD_SEND;
#else
using NativeSocket = int;
using AddressLength = socklen_t;
constexpr int kShutdownSending = SHUT_WR;
#endif

inline NativeSocket native(SocketHandle socket) {
  return static_cast<NativeSocket>(socket);
}

// Starts and stops the platform's socket library. 0 or -1.
int startLibrary();
int stopLibrary();
// An unbound TCP socket with the platform's listening option set, or -1.
SocketHandle openListenSocket();
// A new TCP socket in non-blocking mode with its connect to `record` begun,
// or -1 with the connect's error kept.
SocketHandle openConnecting(const SocketAddress& record);
// Puts `host`'s first IPv4 address into `record`. 0, or -1 with an error set.
int resolveHost(const char* host, SocketAddress& record);
// Makes lastSocketError() give `code`, a Windows Sockets number.
void setLastError(int code);
// How many address records makeAddress has handed out since netStart (the
// tests' hooks read the pool's fill through it).
int addressesTaken();

// 1 when `socket` is readable within `nanos` (0: look without waiting),
// otherwise 0, also on failure or an interrupting signal.
int readableWithin(SocketHandle socket, std::int64_t nanos);
// Blocks the calling thread for `nanos`.
void sleepFor(std::int64_t nanos);

}  // namespace basestation::platform
