// What every platform shares: the started flag, the address pool and the
// calls whose shape is the same everywhere. The platform sources hold the
// rest.
#include <algorithm>
#include <cstring>

#include "net/socket_errors.h"
#include "net/socket_platform.h"

namespace basestation {

static_assert(sizeof(sockaddr_in) == kAddressRecordSize, "IPv4 address record is 16 bytes");

namespace {

int started = 0;
// Callers get pointers into this array, and single records are never given back; only netStart
// frees the slots, all at once.
sockaddr_in addressPool[kAddressPoolSize];
int addressCount = 0;

}  // namespace

int pollReadable(SocketHandle socket, int seconds) {
  // Zero or negative seconds become a poll that does not wait; the two waits below pass their
  // value on unclamped.
  return platform::readableWithin(socket, seconds > 0 ? seconds * platform::kNanosPerSecond : 0);
}

int waitReadable(SocketHandle socket, int milliseconds) {
  return platform::readableWithin(socket, milliseconds * platform::kNanosPerMilli);
}

int waitReadableNanos(SocketHandle socket, std::int64_t nanos) {
  return platform::readableWithin(socket, nanos);
}

void pauseMillis(int milliseconds) {
  platform::sleepFor(milliseconds * platform::kNanosPerMilli);
}

void pauseNanos(std::int64_t nanos) {
  platform::sleepFor(nanos);
}

int netStart() {
  // Reset before the library starts, so even a failed start empties the pool. Pointers handed out
  // earlier then alias records that later makeAddress calls overwrite.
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
  // The slot is taken before the host lookup, so a failed lookup still uses one up. Slots 0 to 99
  // serve 100 calls; the next call fails with kWsaENoBufs.
  record = &addressPool[addressCount++];
  // Clears what an earlier use left behind; the zero address also means any local address, which
  // is what a null host asks for.
  std::memset(record, 0, sizeof *record);
  record->sin_family = AF_INET;
  if (host != nullptr && platform::resolveHost(host, *record) == -1) return -1;
  record->sin_port = htons(static_cast<std::uint16_t>(port));
  return 0;
}

int bindAndListen(SocketHandle socket, SocketAddress*& record) {
  const platform::NativeSocket handle = platform::native(socket);
  // On failure the socket stays open and remains the caller's to close.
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

int pickFreePort() {
  if (started == 0) return -1;
  const auto probe = static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (probe == kInvalidSocket) return -1;
  // The port stays 0 here, which makes bind let the system choose one; localPort then reads back
  // the choice.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = -1;
  if (::bind(platform::native(probe), reinterpret_cast<const sockaddr*>(&address),
             sizeof address) != -1) {
    port = localPort(probe);
  }
  // The probe's close must not hide why it failed.
  const int error = lastSocketError();
  closeSocket(probe);
  // Closing may have replaced the error code, so the saved one is put back, but only when no port
  // was obtained.
  if (port == -1) platform::setLastError(error);
  return port;
}

SocketHandle startConnect(SocketAddress*& record) {
  if (started == 0) return kInvalidSocket;
  return platform::openConnecting(*record);
}

AddressValue addressValue(const SocketAddress& record) {
  AddressValue value;
  std::memcpy(value.bytes, &record, sizeof value.bytes);
  return value;
}

SocketHandle beginConnect(const AddressValue& address) {
  sockaddr_in record;
  std::memcpy(&record, address.bytes, sizeof record);
  return platform::openConnecting(record);
}

namespace platform {

int addressesTaken() {
  return addressCount;
}

}  // namespace platform

int shutdownSending(SocketHandle socket) {
  // Only sending ends: the handle can still receive and must still be closed.
  return ::shutdown(platform::native(socket), platform::kShutdownSending) == -1 ? -1 : 0;
}

int closeWithReset(SocketHandle socket) {
  // A zero linger time makes the close send a reset instead of a FIN.
  const linger abort{1, 0};
  // If the option cannot be set, the socket is left open and the caller still owns it.
  if (::setsockopt(platform::native(socket), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort), sizeof abort) == -1) {
    return -1;
  }
  return closeSocket(socket);
}

int receiveCounted(SocketHandle socket, char* buffer, int size, SegmentTally& tally) {
  tally.segments = -1;
  // One look gives the count and the bytes those segments brought, as one
  // moment's: what of them is not read yet is what this receive takes, so a
  // segment that comes during the receive is left for the next one. One call
  // beside the receive, on the path of every request the relay forwards.
  std::int64_t counted = -1;
  std::uint64_t arrived = 0;
  if (!receivedCounts(socket, counted, arrived) || arrived < tally.bytesRead) counted = -1;
  const std::uint64_t unread = counted == -1 ? 0 : arrived - tally.bytesRead;
  if (counted == -1 || unread == 0) {
    // Not counted, or nothing was there (an end, a failure, or bytes that
    // came after the look): read as it comes. All counted was read at the
    // look; bytes read past it leave the count behind.
    if (counted != -1) tally.read = counted;
    const int received = receiveInto(socket, buffer, size);
    if (received > 0) {
      tally.read = -1;
      tally.bytesRead += static_cast<std::uint64_t>(received);
    }
    return received;
  }
  const int taken = unread < static_cast<std::uint64_t>(size) ? static_cast<int>(unread) : size;
  const int received = receiveInto(socket, buffer, taken);
  if (received > 0) tally.bytesRead += static_cast<std::uint64_t>(received);
  if (received > 0 && static_cast<std::uint64_t>(received) == unread) {
    if (tally.read != -1) {
      tally.segments = static_cast<int>((counted - tally.read) & 0xffffffff);
    }
    tally.read = counted;
  } else if (received > 0) {
    tally.read = -1;  // bytes of counted segments wait still
  }
  return received;
}

}  // namespace basestation
