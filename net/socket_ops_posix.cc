// POSIX platform calls of the socket layer. Errors are reported in Windows
// Sockets numbers so that the station's texts are the same on every platform.
#include <fcntl.h>
#include <netdb.h>
// The kernel's header: glibc's tcp_info lacks the data segment counts.
#include <linux/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "net/socket_errors.h"
#include "net/socket_platform.h"

namespace basestation {
namespace {

struct ErrnoRow {
  int posix;
  int winsock;
};

// errno values that have a Windows Sockets counterpart, searched from the top.
// EPIPE is a send on a connection the peer has reset, which Windows reports
// as WSAECONNRESET.
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, kWsaEIntr},
    {EBADF, kWsaEBadF},
    {EACCES, kWsaEAcces},
    {EPERM, kWsaEAcces},
    {EFAULT, kWsaEFault},
    {EINVAL, kWsaEInval},
    {EMFILE, kWsaEMFile},
    {ENFILE, kWsaEMFile},
    {EWOULDBLOCK, kWsaEWouldBlock},
    {EINPROGRESS, kWsaEInProgress},
    {EALREADY, kWsaEAlready},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, kWsaEDestAddrReq},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTOTYPE, kWsaEProtoType},
    {ENOPROTOOPT, kWsaENoProtoOpt},
    {EPROTONOSUPPORT, kWsaEProtoNoSupport},
    {ESOCKTNOSUPPORT, kWsaESocktNoSupport},
    {EOPNOTSUPP, kWsaEOpNotSupp},
    {EPFNOSUPPORT, kWsaEPfNoSupport},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},
    {ENETUNREACH, kWsaENetUnreach},
    {ENETRESET, kWsaENetReset},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {EPIPE, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {EISCONN, kWsaEIsConn},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},
    {ETOOMANYREFS, kWsaETooManyRefs},
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, kWsaEConnRefused},
    {ELOOP, kWsaELoop},
    {ENAMETOOLONG, kWsaENameTooLong},
    {EHOSTDOWN, kWsaEHostDown},
    {EHOSTUNREACH, kWsaEHostUnreach},
    {ENOTEMPTY, kWsaENotEmpty},
    {EUSERS, kWsaEUsers},
    {EDQUOT, kWsaEDQuot},
    {ESTALE, kWsaEStale},
    {EREMOTE, kWsaERemote},
};

int descriptor(SocketHandle socket) {
  return static_cast<int>(socket);
}

timespec timespecOf(std::int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / platform::kNanosPerSecond),
                  static_cast<long>(nanos % platform::kNanosPerSecond)};
}

}  // namespace

namespace platform {

// Timer slack lets the kernel fire a sleep up to 50 us late, which two
// pauses a pass would add to every pass; the station asks for exact wake-ups
// while it runs, as the Windows build asks for 1 ms timer resolution.
int startLibrary() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  return 0;
}

int stopLibrary() {
  ::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);  // 0: back to the default
  return 0;
}

SocketHandle openListenSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == -1) return kInvalidSocket;
  // Lets a restarted station bind its port while old connections sit in
  // TIME_WAIT; Linux still refuses a port that another socket listens on.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) return kInvalidSocket;
  return fd;
}

SocketHandle openConnecting(const SocketAddress& record) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == -1) return kInvalidSocket;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&record), sizeof record) == -1 &&
       errno != EINPROGRESS)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return kInvalidSocket;
  }
  return fd;
}

int resolveHost(const char* host, SocketAddress& record) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host, nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    // No errno means these, so the Windows Sockets number itself is left for
    // lastSocketError, which passes through what its table does not know.
    errno = result == EAI_AGAIN  ? kWsaTryAgain
            : result == EAI_FAIL ? kWsaNoRecovery
            : result == 0        ? kWsaNoData
                                 : kWsaHostNotFound;
    return -1;
  }
  record.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return 0;
}

void setLastError(int code) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.winsock == code) {
      errno = row.posix;
      return;
    }
  }
  errno = code;
}

int readableWithin(SocketHandle socket, std::int64_t nanos) {
  // poll() works for any descriptor number, unlike select() and FD_SETSIZE.
  pollfd entries[2] = {{descriptor(socket), POLLIN, 0}, {-1, POLLIN, 0}};
  int timeoutMillis = static_cast<int>((nanos + kNanosPerMilli - 1) / kNanosPerMilli);
  // poll's own timeout may fire up to 0.1 % late (2 ms of the station's 2 s
  // wait); a timer descriptor has no such slack.
  const int timer = nanos > 0 ? ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC) : -1;
  const itimerspec expiry{{0, 0}, timespecOf(nanos)};
  if (timer != -1 && ::timerfd_settime(timer, 0, &expiry, nullptr) == 0) {
    entries[1].fd = timer;
    timeoutMillis = -1;
  }
  const int ready = ::poll(entries, 2, timeoutMillis);
  if (timer != -1) ::close(timer);
  return ready > 0 && (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

void sleepFor(std::int64_t nanos) {
  timespec wait = timespecOf(nanos);
  while (::nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}

}  // namespace platform

namespace {

bool reopened[3] = {false, false, false};

}  // namespace

int prepareProcess() {
  int result = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is `fd` itself.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) result = -1;
    reopened[fd] = true;
  }
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) result = -1;
  return result;
}

bool reopenedOnNull(int fd) {
  return fd >= 0 && fd <= 2 && reopened[fd];
}

SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record) {
  socklen_t length = sizeof *record;
  int fd;
  do {
    fd = ::accept(descriptor(socket), reinterpret_cast<sockaddr*>(record), &length);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

int setSendTimeout(SocketHandle socket, int milliseconds) {
  const timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return ::setsockopt(descriptor(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int finishConnect(SocketHandle socket, int milliseconds) {
  pollfd entry{descriptor(socket), POLLOUT, 0};
  const int ready = ::poll(&entry, 1, milliseconds);
  if (ready == -1) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  // Writable means done; SO_ERROR tells whether it worked.
  if (connectOutcome(socket) == -1 || setBlocking(socket) == -1) return -1;
  return 1;
}

int receiveInto(SocketHandle socket, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  ssize_t received;
  do {
    received = ::recv(descriptor(socket), buffer, static_cast<std::size_t>(size), 0);
  } while (received == -1 && errno == EINTR);
  return static_cast<int>(received);
}

std::int64_t receivedSegments(SocketHandle socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(descriptor(socket), IPPROTO_TCP, TCP_INFO, &info, &size) == -1 ||
      size < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in) {
    return -1;
  }
  return info.tcpi_data_segs_in;
}

bool receivedCounts(SocketHandle socket, std::int64_t& segments, std::uint64_t& bytes) {
  // The kernel fills tcp_info under the socket's lock: a segment is counted
  // with its bytes or not at all.
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(descriptor(socket), IPPROTO_TCP, TCP_INFO, &info, &size) == -1 ||
      size < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in) {
    return false;
  }
  segments = info.tcpi_data_segs_in;
  bytes = info.tcpi_bytes_received;
  return true;
}

int unreadBytes(SocketHandle socket) {
  int unread = 0;
  return ::ioctl(descriptor(socket), FIONREAD, &unread) == -1 ? -1 : unread;
}

int waitAcknowledged(SocketHandle socket, int milliseconds) {
  // Nothing wakes a waiter when an acknowledgement comes, so look in short
  // slices; on loopback the answer is there at the first look.
  constexpr int kSliceMillis = 5;
  // The kernel's TCP_CLOSE, which <linux/tcp.h> does not name.
  constexpr unsigned kClosed = 7;
  for (int waited = 0;; waited += kSliceMillis) {
    tcp_info info{};
    socklen_t size = sizeof info;
    int unacknowledged = 0;
    if (::getsockopt(descriptor(socket), IPPROTO_TCP, TCP_INFO, &info, &size) == -1 ||
        ::ioctl(descriptor(socket), TIOCOUTQ, &unacknowledged) == -1) {
      return -1;
    }
    if (info.tcpi_state == kClosed) return 0;
    if (unacknowledged == 0) return 1;
    if (waited >= milliseconds) return -1;
    pollfd entry{descriptor(socket), 0, 0};
    ::poll(&entry, 1, kSliceMillis);  // wakes at once on a reset (POLLERR, POLLHUP)
  }
}

int sendBytes(SocketHandle socket, const char* data, int length) {
  ssize_t sent;
  do {
    sent = ::send(descriptor(socket), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  } while (sent == -1 && errno == EINTR);
  // On a blocking socket "would block" can only be the send timeout running
  // out: report it as the timeout it is, as Windows does.
  if (sent == -1 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
      (::fcntl(descriptor(socket), F_GETFL) & O_NONBLOCK) == 0) {
    errno = ETIMEDOUT;
  }
  return static_cast<int>(sent);
}

int setNonBlocking(SocketHandle socket) {
  const int flags = ::fcntl(descriptor(socket), F_GETFL);
  if (flags == -1) return -1;
  return ::fcntl(descriptor(socket), F_SETFL, flags | O_NONBLOCK) == -1 ? -1 : 0;
}

int setNoDelay(SocketHandle socket) {
  const int on = 1;
  return ::setsockopt(descriptor(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == -1 ? -1 : 0;
}

int waitSockets(SocketWait* waits, int count, int milliseconds) {
  // Kept between calls: a relay waits thousands of times a second.
  thread_local std::vector<pollfd> entries;
  entries.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    short events = 0;
    if ((waits[i].want & kWaitReadable) != 0) events |= POLLIN;
    if ((waits[i].want & kWaitWritable) != 0) events |= POLLOUT;
    // A negative descriptor is skipped by poll.
    entries[i] = {waits[i].want != 0 ? descriptor(waits[i].socket) : -1, events, 0};
    waits[i].ready = 0;
  }
  const int ready = ::poll(entries.data(), static_cast<nfds_t>(count), milliseconds);
  if (ready == -1) return errno == EINTR ? 0 : -1;
  for (int i = 0; i < count; ++i) {
    const short got = entries[i].revents;
    // A hang-up or an error is for the next receive or send to tell.
    const bool broken = (got & (POLLHUP | POLLERR)) != 0;
    if ((got & POLLIN) != 0 || broken) waits[i].ready |= waits[i].want & kWaitReadable;
    if ((got & POLLOUT) != 0 || broken) waits[i].ready |= waits[i].want & kWaitWritable;
  }
  return ready;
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

int closeSocket(SocketHandle socket) {
  return ::close(descriptor(socket));
}

int netAcquire() {
  return 0;  // POSIX sockets need no starting
}

void netRelease() {}

int resolveAddress(const char* host, int port, AddressValue& out) {
  SocketAddress found{};
  found.sin_family = AF_INET;
  if (platform::resolveHost(host, found) == -1) return -1;  // getaddrinfo, no shared state
  found.sin_port = htons(static_cast<std::uint16_t>(port));
  out = addressValue(found);
  return 0;
}

int connectOutcome(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(descriptor(socket), SOL_SOCKET, SO_ERROR, &error, &length) == -1) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int setBlocking(SocketHandle socket) {
  const int flags = ::fcntl(descriptor(socket), F_GETFL);
  if (flags == -1) return -1;
  return ::fcntl(descriptor(socket), F_SETFL, flags & ~O_NONBLOCK) == -1 ? -1 : 0;
}

}  // namespace basestation
