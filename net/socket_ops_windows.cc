// Windows Sockets platform calls of the socket layer. Error numbers come
// straight from WSAGetLastError, so no translation is needed here.
#include "net/socket_platform.h"
// winsock2.h (above) must come before windows.h, which would otherwise pull
// in the older winsock.h.
#include <timeapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

namespace basestation {
namespace {

constexpr WORD kWinsockVersion = 0x0101;
// The finest timer resolution Windows grants; its default of 15.6 ms would
// make every pause and wait of a pass that much late.
constexpr UINT kTimerResolutionMillis = 1;

// INVALID_SOCKET is the all-ones unsigned value; it widens to -1 only through
// a signed type, so it is mapped explicitly.
SocketHandle handleOf(SOCKET socket) {
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

}  // namespace

namespace platform {

int startLibrary() {
  WSADATA description;
  if (::WSAStartup(kWinsockVersion, &description) != 0) return -1;
  ::timeBeginPeriod(kTimerResolutionMillis);
  return 0;
}

int stopLibrary() {
  ::timeEndPeriod(kTimerResolutionMillis);
  return ::WSACleanup();
}

SocketHandle openListenSocket() {
  const SocketHandle handle = handleOf(::socket(AF_INET, SOCK_STREAM, 0));
  if (handle == kInvalidSocket) return kInvalidSocket;
  // Exclusive use: with SO_REUSEADDR another process could bind the same port
  // and share it silently. A plain socket here already rebinds past TIME_WAIT.
  const BOOL on = TRUE;
  if (::setsockopt(native(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR) {
    return kInvalidSocket;
  }
  return handle;
}

SocketHandle openConnecting(const SocketAddress& record) {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return kInvalidSocket;
  u_long on = 1;
  if (::ioctlsocket(socket, FIONBIO, &on) == SOCKET_ERROR ||
      (::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) ==
           SOCKET_ERROR &&
       ::WSAGetLastError() != WSAEWOULDBLOCK)) {
    const int error = ::WSAGetLastError();
    ::closesocket(socket);
    ::WSASetLastError(error);
    return kInvalidSocket;
  }
  return handleOf(socket);
}

int resolveHost(const char* host, SocketAddress& record) {
  const hostent* entry = ::gethostbyname(host);
  if (entry == nullptr) return -1;
  if (entry->h_addr_list[0] == nullptr) {
    ::WSASetLastError(WSANO_DATA);
    return -1;
  }
  std::size_t length = static_cast<std::size_t>(entry->h_length);
  if (length > sizeof record.sin_addr) length = sizeof record.sin_addr;
  std::memcpy(&record.sin_addr, entry->h_addr_list[0], length);
  return 0;
}

void setLastError(int code) {
  ::WSASetLastError(code);
}

int readableWithin(SocketHandle socket, std::int64_t nanos) {
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(native(socket), &readSet);
  timeval timeout{static_cast<long>(nanos / kNanosPerSecond),
                  static_cast<long>(nanos % kNanosPerSecond / 1000)};
  // The first argument is ignored by Windows Sockets.
  const int ready = ::select(64, &readSet, nullptr, nullptr, &timeout);
  return ready > 0 && ::__WSAFDIsSet(native(socket), &readSet) != 0 ? 1 : 0;
}

void sleepFor(std::int64_t nanos) {
  ::Sleep(static_cast<DWORD>((nanos + kNanosPerMilli / 2) / kNanosPerMilli));
}

}  // namespace platform

int prepareProcess() {
  // Sockets are no console handles here, and there is no SIGPIPE.
  return 0;
}

bool reopenedOnNull(int) {
  // Nothing is reopened: a missing standard handle fails its writes itself.
  return false;
}

SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record) {
  int length = kAddressRecordSize;
  return handleOf(::accept(platform::native(socket), reinterpret_cast<sockaddr*>(record), &length));
}

int setSendTimeout(SocketHandle socket, int milliseconds) {
  const DWORD limit = static_cast<DWORD>(milliseconds);
  return ::setsockopt(platform::native(socket), SOL_SOCKET, SO_SNDTIMEO,
                      reinterpret_cast<const char*>(&limit), sizeof limit) == SOCKET_ERROR
             ? -1
             : 0;
}

int finishConnect(SocketHandle socket, int milliseconds) {
  fd_set writeSet;
  fd_set failSet;
  FD_ZERO(&writeSet);
  FD_ZERO(&failSet);
  FD_SET(platform::native(socket), &writeSet);
  FD_SET(platform::native(socket), &failSet);
  timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
  const int ready = ::select(64, nullptr, &writeSet, &failSet, &timeout);
  if (ready == SOCKET_ERROR) return -1;
  if (ready == 0) return 0;
  // A failed non-blocking connect shows in the exception set.
  if (::__WSAFDIsSet(platform::native(socket), &failSet) != 0) {
    int error = 0;
    int length = sizeof error;
    ::getsockopt(platform::native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                 &length);
    ::WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
    return -1;
  }
  return setBlocking(socket) == -1 ? -1 : 1;
}

int receiveInto(SocketHandle socket, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  return ::recv(platform::native(socket), buffer, size, 0);
}

std::int64_t receivedSegments(SocketHandle) {
  // Windows Sockets tell no segment count: a receive reads what came.
  return -1;
}

bool receivedCounts(SocketHandle, std::int64_t&, std::uint64_t&) {
  return false;  // as receivedSegments
}

int unreadBytes(SocketHandle socket) {
  u_long unread = 0;
  return ::ioctlsocket(platform::native(socket), FIONREAD, &unread) == SOCKET_ERROR
             ? -1
             : static_cast<int>(unread);
}

int waitAcknowledged(SocketHandle, int) {
  // Windows Sockets tell neither acknowledgements nor a reset before a receive.
  return -1;
}

int sendBytes(SocketHandle socket, const char* data, int length) {
  return ::send(platform::native(socket), data, length, 0);
}

int setNonBlocking(SocketHandle socket) {
  u_long on = 1;
  return ::ioctlsocket(platform::native(socket), FIONBIO, &on) == SOCKET_ERROR ? -1 : 0;
}

int setNoDelay(SocketHandle socket) {
  const BOOL on = TRUE;
  return ::setsockopt(platform::native(socket), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR
             ? -1
             : 0;
}

int waitSockets(SocketWait* waits, int count, int milliseconds) {
  // WSAPoll, unlike select, takes any number of sockets. Kept between calls:
  // a relay waits thousands of times a second.
  thread_local std::vector<WSAPOLLFD> entries;
  entries.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SHORT events = 0;
    if ((waits[i].want & kWaitReadable) != 0) events |= POLLRDNORM;
    if ((waits[i].want & kWaitWritable) != 0) events |= POLLWRNORM;
    // WSAPoll skips an entry whose socket is INVALID_SOCKET.
    entries[i] = {waits[i].want != 0 ? platform::native(waits[i].socket) : INVALID_SOCKET, events,
                  0};
    waits[i].ready = 0;
  }
  const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(count), milliseconds);
  if (ready == SOCKET_ERROR) return -1;
  for (int i = 0; i < count; ++i) {
    const SHORT got = entries[i].revents;
    // A hang-up or an error is for the next receive or send to tell.
    const bool broken = (got & (POLLHUP | POLLERR)) != 0;
    if ((got & POLLRDNORM) != 0 || broken) waits[i].ready |= waits[i].want & kWaitReadable;
    if ((got & POLLWRNORM) != 0 || broken) waits[i].ready |= waits[i].want & kWaitWritable;
  }
  return ready;
}

int lastSocketError() {
  return ::WSAGetLastError();
}

int closeSocket(SocketHandle socket) {
  return ::closesocket(platform::native(socket)) == SOCKET_ERROR ? -1 : 0;
}

int netAcquire() {
  // WSAStartup counts its callers; each WSACleanup ends one. No timer
  // resolution here: that is the process's to choose.
  WSADATA description;
  return ::WSAStartup(MAKEWORD(2, 2), &description) == 0 ? 0 : -1;
}

void netRelease() {
  ::WSACleanup();
}

int resolveAddress(const char* host, int port, AddressValue& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host, nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    // getaddrinfo's codes are the Windows Sockets numbers themselves.
    ::WSASetLastError(result != 0 ? result : WSANO_DATA);
    return -1;
  }
  SocketAddress address{};
  address.sin_family = AF_INET;
  address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  address.sin_port = htons(static_cast<u_short>(port));
  ::freeaddrinfo(found);
  out = addressValue(address);
  return 0;
}

int connectOutcome(SocketHandle socket) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(platform::native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) == SOCKET_ERROR) {
    return -1;
  }
  if (error == 0) return 0;
  ::WSASetLastError(error);
  return -1;
}

int setBlocking(SocketHandle socket) {
  u_long off = 0;
  return ::ioctlsocket(platform::native(socket), FIONBIO, &off) == SOCKET_ERROR ? -1 : 0;
}

}  // namespace basestation
