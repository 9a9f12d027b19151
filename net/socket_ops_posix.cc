// POSIX implementation of the socket layer. Errors are reported in Windows
// Sockets numbers so that the station's texts are the same on every platform.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/socket_ops.h"

static_assert(sizeof(sockaddr_in) == kAddressRecordSize, "IPv4 address record is 16 bytes");

namespace {

int started = 0;
sockaddr_in addressPool[kAddressPoolSize];
int addressCount = 0;

struct ErrnoRow {
  int posix;
  int winsock;
};

// errno values that have a Windows Sockets counterpart. EPIPE is a send on a
// connection the peer has reset, which Windows reports as WSAECONNRESET.
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},       {EUSERS, 10068},
    {EDQUOT, 10069},       {ESTALE, 10070},          {EREMOTE, 10071},
};

int descriptor(SocketHandle socket) {
  return static_cast<int>(socket);
}

}  // namespace

int netStart() {
  addressCount = 0;
  started = 1;
  return 0;
}

int netStop() {
  started = 0;
  return 0;
}

SocketHandle makeListenSocket() {
  if (started == 0) return kInvalidSocket;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == -1) return kInvalidSocket;
  // Lets a restarted station bind its port while old connections sit in
  // TIME_WAIT; Linux still refuses a port that another socket listens on.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) return kInvalidSocket;
  return fd;
}

int makeAddress(SocketAddress*& record, const char* host, int port) {
  if (started == 0) return -1;
  if (addressCount == kAddressPoolSize) {
    errno = ENOBUFS;
    return -1;
  }
  record = &addressPool[addressCount++];
  std::memset(record, 0, sizeof *record);
  record->sin_family = AF_INET;
  if (host != nullptr) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
      errno = EHOSTUNREACH;
      return -1;
    }
    record->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  record->sin_port = htons(static_cast<std::uint16_t>(port));
  return 0;
}

int addressesInUse() {
  return addressCount;
}

int bindAndListen(SocketHandle socket, SocketAddress*& record) {
  if (::bind(descriptor(socket), reinterpret_cast<const sockaddr*>(record), sizeof *record) == -1) {
    return -1;
  }
  return ::listen(descriptor(socket), kListenBacklog) == -1 ? -1 : 0;
}

SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record) {
  socklen_t length = sizeof *record;
  int fd;
  do {
    fd = ::accept(descriptor(socket), reinterpret_cast<sockaddr*>(record), &length);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

int pollReadable(SocketHandle socket, int seconds) {
  // poll() works for any descriptor number, unlike select() and FD_SETSIZE.
  pollfd entry{descriptor(socket), POLLIN, 0};
  const int ready = ::poll(&entry, 1, seconds * 1000);
  return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

int receiveInto(SocketHandle socket, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  ssize_t received;
  do {
    received = ::recv(descriptor(socket), buffer, static_cast<std::size_t>(size), 0);
  } while (received == -1 && errno == EINTR);
  return static_cast<int>(received);
}

int sendBytes(SocketHandle socket, const char* data, int length) {
  ssize_t sent;
  do {
    sent = ::send(descriptor(socket), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  } while (sent == -1 && errno == EINTR);
  return static_cast<int>(sent);
}

int lastSocketError() {
  const int code = errno;
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.posix == code) return row.winsock;
  }
  // Outside the Windows Sockets range, so it reads "Unknown error" while
  // still telling a debugger what the platform said.
  return code;
}

SocketHandle connectSocket(SocketAddress*& record) {
  if (started == 0) return kInvalidSocket;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == -1) return kInvalidSocket;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(record), sizeof *record) == -1) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return kInvalidSocket;
  }
  return fd;
}

int closeSocket(SocketHandle socket) {
  return ::close(descriptor(socket));
}

int localPort(SocketHandle socket) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(descriptor(socket), reinterpret_cast<sockaddr*>(&bound), &length) == -1) {
    return -1;
  }
  return ntohs(bound.sin_port);
}

void pauseMillis(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}
