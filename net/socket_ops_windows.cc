// Windows Sockets implementation of the socket layer. Error numbers come
// straight from WSAGetLastError, so no translation is needed here.
#include <winsock2.h>
// winsock2.h must come before windows.h, which would otherwise pull in the
// older winsock.h.
#include <windows.h>

#include <cstring>

#include "net/socket_ops.h"

static_assert(sizeof(sockaddr_in) == kAddressRecordSize, "IPv4 address record is 16 bytes");

namespace {

int started = 0;
sockaddr_in addressPool[kAddressPoolSize];
int addressCount = 0;

constexpr WORD kWinsockVersion = 0x0101;

SOCKET platformSocket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

// INVALID_SOCKET is the all-ones unsigned value; it widens to -1 only through
// a signed type, so it is mapped explicitly.
SocketHandle handleOf(SOCKET socket) {
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

}  // namespace

int netStart() {
  addressCount = 0;
  WSADATA description;
  if (::WSAStartup(kWinsockVersion, &description) != 0) return -1;
  started = 1;
  return 0;
}

int netStop() {
  const int result = ::WSACleanup();
  started = 0;
  return result;
}

SocketHandle makeListenSocket() {
  if (started == 0) return kInvalidSocket;
  const SocketHandle handle = handleOf(::socket(AF_INET, SOCK_STREAM, 0));
  if (handle == kInvalidSocket) return kInvalidSocket;
  // Exclusive use: with SO_REUSEADDR another process could bind the same port
  // and share it silently. A plain socket here already rebinds past TIME_WAIT.
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR) {
    return kInvalidSocket;
  }
  return handle;
}

int makeAddress(SocketAddress*& record, const char* host, int port) {
  if (started == 0) return -1;
  if (addressCount == kAddressPoolSize) {
    ::WSASetLastError(WSAENOBUFS);
    return -1;
  }
  record = &addressPool[addressCount++];
  std::memset(record, 0, sizeof *record);
  record->sin_family = AF_INET;
  if (host != nullptr) {
    const hostent* entry = ::gethostbyname(host);
    if (entry == nullptr) return -1;
    if (entry->h_addr_list[0] == nullptr) {
      ::WSASetLastError(WSANO_DATA);
      return -1;
    }
    std::size_t length = static_cast<std::size_t>(entry->h_length);
    if (length > sizeof record->sin_addr) length = sizeof record->sin_addr;
    std::memcpy(&record->sin_addr, entry->h_addr_list[0], length);
  }
  record->sin_port = ::htons(static_cast<u_short>(port));
  return 0;
}

int addressesInUse() {
  return addressCount;
}

int bindAndListen(SocketHandle socket, SocketAddress*& record) {
  if (::bind(platformSocket(socket), reinterpret_cast<const sockaddr*>(record), sizeof *record) ==
      SOCKET_ERROR) {
    return -1;
  }
  return ::listen(platformSocket(socket), kListenBacklog) == SOCKET_ERROR ? -1 : 0;
}

SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record) {
  int length = kAddressRecordSize;
  return handleOf(::accept(platformSocket(socket), reinterpret_cast<sockaddr*>(record), &length));
}

int pollReadable(SocketHandle socket, int seconds) {
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(platformSocket(socket), &readSet);
  timeval timeout{seconds, 0};
  // The first argument is ignored by Windows Sockets.
  const int ready = ::select(64, &readSet, nullptr, nullptr, &timeout);
  return ready > 0 && ::__WSAFDIsSet(platformSocket(socket), &readSet) != 0 ? 1 : 0;
}

int receiveInto(SocketHandle socket, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  return ::recv(platformSocket(socket), buffer, size, 0);
}

int sendBytes(SocketHandle socket, const char* data, int length) {
  return ::send(platformSocket(socket), data, length, 0);
}

int lastSocketError() {
  return ::WSAGetLastError();
}

SocketHandle connectSocket(SocketAddress*& record) {
  if (started == 0) return kInvalidSocket;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return kInvalidSocket;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(record), sizeof *record) ==
      SOCKET_ERROR) {
    // closesocket may overwrite the error the caller is about to read.
    const int error = ::WSAGetLastError();
    ::closesocket(socket);
    ::WSASetLastError(error);
    return kInvalidSocket;
  }
  return handleOf(socket);
}

int closeSocket(SocketHandle socket) {
  return ::closesocket(platformSocket(socket)) == SOCKET_ERROR ? -1 : 0;
}

int localPort(SocketHandle socket) {
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(platformSocket(socket), reinterpret_cast<sockaddr*>(&bound), &length) ==
      SOCKET_ERROR) {
    return -1;
  }
  return ::ntohs(bound.sin_port);
}

void pauseMillis(int milliseconds) {
  ::Sleep(static_cast<DWORD>(milliseconds));
}
