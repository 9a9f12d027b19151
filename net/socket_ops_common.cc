// What every platform shares: the started flag, the address pool and the
// calls whose shape is the same everywhere. The platform sources hold the
// rest.
#include <chrono>
#include <cstring>

#include "net/socket_errors.h"
#include "net/socket_platform.h"
#include "net/socket_test_hooks.h"
#include "net/wait_chain.h"

namespace basestation {

static_assert(sizeof(sockaddr_in) == kAddressRecordSize, "IPv4 address record is 16 bytes");

namespace {

int started = 0;
sockaddr_in addressPool[kAddressPoolSize];
int addressCount = 0;

std::int64_t monotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long a wait of `nanos` on `timeline` that begins now must last.
std::int64_t timedWaitLeft(WaitChain& timeline, std::int64_t nanos) {
  const std::int64_t now = monotonicNanos();
  const std::int64_t left = timeline.due(now, nanos) - now;
  return left > 0 ? left : 0;
}

}  // namespace

int pollReadable(SocketHandle socket, int seconds) {
  return platform::readableWithin(socket, seconds > 0 ? seconds * platform::kNanosPerSecond : 0);
}

int pollReadable(SocketHandle socket, int seconds, WaitChain& timeline) {
  if (seconds <= 0) return platform::readableWithin(socket, 0);
  const int readable = platform::readableWithin(
      socket, timedWaitLeft(timeline, seconds * platform::kNanosPerSecond));
  // Data came before the wait was due: the timeline starts afresh from now.
  if (readable == 1) timeline.endedEarly(monotonicNanos());
  return readable;
}

int waitReadable(SocketHandle socket, int milliseconds) {
  return platform::readableWithin(socket, milliseconds * platform::kNanosPerMilli);
}

void pauseMillis(int milliseconds) {
  platform::sleepFor(milliseconds * platform::kNanosPerMilli);
}

void pauseMillis(int milliseconds, WaitChain& timeline) {
  platform::sleepFor(timedWaitLeft(timeline, milliseconds * platform::kNanosPerMilli));
}

int netStart() {
  addressCount = 0;
  if (platform::startLibrary() == -1) return -1;
  started = 1;
  return 0;
}

int netStop() {
  const int result = platform::stopLibrary();
  started = 0;
  return result;
}

SocketHandle makeListenSocket() {
  if (started == 0) return kInvalidSocket;
  return platform::openListenSocket();
}

int makeAddress(SocketAddress*& record, const char* host, int port) {
  if (started == 0) return -1;
  if (addressCount == kAddressPoolSize) {
    platform::setLastError(kWsaENoBufs);
    return -1;
  }
  record = &addressPool[addressCount++];
  std::memset(record, 0, sizeof *record);
  record->sin_family = AF_INET;
  if (host != nullptr && platform::resolveHost(host, *record) == -1) return -1;
  record->sin_port = htons(static_cast<std::uint16_t>(port));
  return 0;
}

int bindAndListen(SocketHandle socket, SocketAddress*& record) {
  const platform::NativeSocket handle = platform::native(socket);
  if (::bind(handle, reinterpret_cast<const sockaddr*>(record), sizeof *record) == -1) return -1;
  return ::listen(handle, kListenBacklog) == -1 ? -1 : 0;
}

int localPort(SocketHandle socket) {
  sockaddr_in bound{};
  platform::AddressLength length = sizeof bound;
  if (::getsockname(platform::native(socket), reinterpret_cast<sockaddr*>(&bound), &length) == -1) {
    return -1;
  }
  return ntohs(bound.sin_port);
}

SocketHandle startConnect(SocketAddress*& record) {
  if (started == 0) return kInvalidSocket;
  return platform::openConnecting(*record);
}

SocketHandle connectSocket(SocketAddress*& record) {
  const SocketHandle socket = startConnect(record);
  if (socket == kInvalidSocket) return kInvalidSocket;
  int connected;
  do {
    connected = finishConnect(socket, 1000);
  } while (connected == 0);
  if (connected == 1) return socket;
  // closeSocket may overwrite the error the caller is about to read.
  const int error = lastSocketError();
  closeSocket(socket);
  platform::setLastError(error);
  return kInvalidSocket;
}

int addressesInUse() {
  return addressCount;
}

void setLastSocketError(int code) {
  platform::setLastError(code);
}

int setReceiveBufferSize(SocketHandle socket, int bytes) {
  return ::setsockopt(platform::native(socket), SOL_SOCKET, SO_RCVBUF,
                      reinterpret_cast<const char*>(&bytes), sizeof bytes) == -1
             ? -1
             : 0;
}

int shutdownSending(SocketHandle socket) {
  return ::shutdown(platform::native(socket), platform::kShutdownSending) == -1 ? -1 : 0;
}

int closeWithReset(SocketHandle socket) {
  // A zero linger time makes the close send a reset instead of a FIN.
  const linger abort{1, 0};
  if (::setsockopt(platform::native(socket), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort), sizeof abort) == -1) {
    return -1;
  }
  return closeSocket(socket);
}

}  // namespace basestation
