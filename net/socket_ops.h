// Thin socket layer: each operation is one or two platform calls reduced to
// an integer, -1 for failure. The reason for a failure is fetched afterwards
// with lastSocketError(), as a Windows Sockets error number on every platform.
// socket_ops_common.cc holds what every platform shares (the started flag and
// the address pool); one source per platform holds the platform calls.
#pragma once

#include <cstdint>

struct sockaddr_in;

namespace basestation {

// Socket handle: the platform's handle widened to a signed integer, so the
// invalid handle is -1 everywhere.
using SocketHandle = std::intptr_t;
// Socket address record: the platform's 16-byte IPv4 address.
using SocketAddress = sockaddr_in;

constexpr SocketHandle kInvalidSocket = -1;
constexpr int kListenBacklog = 20;
constexpr int kAddressPoolSize = 100;
constexpr int kAddressRecordSize = 16;

// Makes the process safe to serve from, before any socket exists: on POSIX,
// closed standard descriptors 0-2 are reopened on the null device (so no
// socket takes their numbers and receives console text) and SIGPIPE is
// ignored (a vanished console reader must not kill the process). 0 or -1.
int prepareProcess();
// After prepareProcess: true when standard descriptor `fd` (0-2) had been
// closed and now reads or writes the null device, so output to it is lost.
bool reopenedOnNull(int fd);

// Starts the socket library and empties the address pool. 0 or -1.
int netStart();
// What a program tells when netStart failed.
constexpr char kNetNotStarted[] = "the socket library did not start";
// Stops the socket library; the started flag drops to 0 either way.
int netStop();
// A new TCP socket for listening: on POSIX it may rebind its port past
// TIME_WAIT, on Windows it holds its port exclusively. -1 before netStart or
// on failure.
SocketHandle makeListenSocket();
// Hands out the next address-pool record in `record`: IPv4, `host`'s first
// address (any local address when null), `port`. 0, or -1 before netStart
// (no record taken), when the pool is used up, or when the host is unknown
// (the record stays taken; lastSocketError() gives kWsaHostNotFound,
// kWsaTryAgain, kWsaNoRecovery or kWsaNoData).
int makeAddress(SocketAddress*& record, const char* host, int port);
// bind, then listen with a backlog of 20. 0 or -1.
int bindAndListen(SocketHandle socket, SocketAddress*& record);
// The local port `socket` is bound to (the one the platform chose for port
// 0), or -1.
int localPort(SocketHandle socket);
// A TCP port on the loopback that nothing holds now, for a program told
// which port to listen on: the system picks it, and it stays free until
// taken but for a rare race. No address record is taken. -1 before netStart
// or on failure, lastSocketError() telling why.
int pickFreePort();
// Accepts a client, writing its address into `record`. The new handle, or -1.
SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record);
// Bounds how long one send on `socket` may block; a send that times out fails
// with the timeout code (kWsaETimedOut). The socket stays in blocking mode. 0 or -1.
int setSendTimeout(SocketHandle socket, int milliseconds);
// 1 when `socket` is readable within `seconds`, otherwise 0 (also on failure).
// The wait stands alone, on no timeline.
int pollReadable(SocketHandle socket, int seconds);
// Zero-fills `size` bytes of `buffer`, then one receive: the byte count, 0
// when the peer closed in order, -1 on failure.
int receiveInto(SocketHandle socket, char* buffer, int size);
// One send, never repeated: the byte count or -1. A reset peer gives -1,
// never a signal; a blocking socket's send timeout gives kWsaETimedOut, a
// non-blocking socket without room kWsaEWouldBlock.
int sendBytes(SocketHandle socket, const char* data, int length);
// The Windows Sockets number of the last failure.
int lastSocketError();

// The data segments `socket` has received so far, as the system counts them
// (Linux: TCP_INFO's tcpi_data_segs_in, no privileges needed), modulo 2^32;
// -1 where the platform does not count them (Windows) or on failure.
std::int64_t receivedSegments(SocketHandle socket);
// The data segments and the bytes `socket` has received so far, both of one
// moment (Linux: TCP_INFO's tcpi_data_segs_in, modulo 2^32, and
// tcpi_bytes_received, in one call); false where the platform does not count
// them (Windows) or on failure.
bool receivedCounts(SocketHandle socket, std::int64_t& segments, std::uint64_t& bytes);
// The bytes received on `socket` and not read yet (FIONREAD), or -1.
int unreadBytes(SocketHandle socket);
// After sending to a peer that has ended its sending, what its system did
// with the bytes: 1 once all are acknowledged (it half-closed and still
// reads), 0 once it answered with a reset (it had closed), -1 when the
// platform does not tell (Windows) or neither came within `milliseconds`.
int waitAcknowledged(SocketHandle socket, int milliseconds);

// What receiveCounted keeps of one connection from one receive to the next:
// every receive from the connection goes through it.
struct SegmentTally {
  std::int64_t read = 0;        // the segments whose bytes have all been read; -1: lost track
  std::uint64_t bytesRead = 0;  // all bytes read so far
  int segments = -1;            // the last receive's data segments; -1: not known
};
// receiveInto, telling in `tally.segments` how many data segments the bytes
// it returns came in (-1 when not known: the platform does not count them,
// or more was waiting than `size`). It takes only the bytes counted at one
// moment with no segment arriving meanwhile, so a segment that comes during
// the receive is left for the next one and never counted to this one.
int receiveCounted(SocketHandle socket, char* buffer, int size, SegmentTally& tally);

// A new TCP socket whose connect to `record` is under way without blocking
// (client side, for a connect with a deadline). The handle, or -1.
SocketHandle startConnect(SocketAddress*& record);
// Waits up to `milliseconds` for the connect that startConnect began: 1 once
// connected (the socket blocks again from then on), 0 while it is still
// under way, -1 when it failed.
int finishConnect(SocketHandle socket, int milliseconds);
// pollReadable in milliseconds: 1 when `socket` is readable within
// `milliseconds`, otherwise 0 (also on failure or an interrupting signal).
int waitReadable(SocketHandle socket, int milliseconds);
// The same in nanoseconds, for waits measured on a timeline of their own.
int waitReadableNanos(SocketHandle socket, std::int64_t nanos);
// Closes a socket. 0 or -1.
int closeSocket(SocketHandle socket);
// Ends the sending side of `socket` in order (the peer reads end of stream).
// 0 or -1. A client's half-close, as `handset conform` makes one.
int shutdownSending(SocketHandle socket);
// Closes `socket` with a TCP reset, as a crashed peer would. 0 or -1.
int closeWithReset(SocketHandle socket);
// Puts `socket` in non-blocking mode for good: a receive or send that cannot
// go on at once fails with kWsaEWouldBlock instead of waiting. 0 or -1.
int setNonBlocking(SocketHandle socket);
// Sends each write at once, without the Nagle delay that holds small
// writes back while a reply is outstanding (TCP_NODELAY). 0 or -1.
int setNoDelay(SocketHandle socket);

// What waitSockets looks for on one socket, and what it found there.
constexpr int kWaitReadable = 1;  // data, an end of stream or a failure to read
constexpr int kWaitWritable = 2;  // room to send, a finished connect or a failure
struct SocketWait {
  SocketHandle socket = kInvalidSocket;
  int want = 0;   // kWaitReadable and/or kWaitWritable; 0 skips the entry
  int ready = 0;  // set by waitSockets: the wanted conditions that hold
};
// Waits until one of the `count` sockets in `waits` is ready as wanted, or
// `milliseconds` pass (-1: no bound), and sets every entry's `ready`. The
// number of ready entries, 0 on the time-out or an interrupting signal, -1 on
// failure. Any number of sockets, on every platform.
int waitSockets(SocketWait* waits, int count, int milliseconds);

// For a library, which keeps no state of its own: operations that touch no
// started flag and no address pool, safe from any thread.

// Starts the socket library for one user (POSIX: nothing to start; Windows:
// WSAStartup, which counts its users). 0 or -1.
int netAcquire();
// Ends one netAcquire's use (Windows: WSACleanup).
void netRelease();
// An address record held by value where the platform's headers are not
// seen: the record's bytes.
struct AddressValue {
  alignas(8) unsigned char bytes[kAddressRecordSize];
};
// A copy of `record`.
AddressValue addressValue(const SocketAddress& record);
// `host`'s first IPv4 address (getaddrinfo) and `port` in `out`. 0, or -1
// with lastSocketError() giving kWsaHostNotFound, kWsaTryAgain,
// kWsaNoRecovery or kWsaNoData.
int resolveAddress(const char* host, int port, AddressValue& out);
// A new TCP socket in non-blocking mode, which it keeps, with its connect to
// `address` begun. The handle, or -1 with lastSocketError() telling why (a
// refusal may be told at once).
SocketHandle beginConnect(const AddressValue& address);
// Once the socket of beginConnect is writable: 0 when the connect worked, -1
// when it failed, lastSocketError() telling why.
int connectOutcome(SocketHandle socket);
// Puts `socket` back in blocking mode. 0 or -1.
int setBlocking(SocketHandle socket);

// Blocks the calling thread for `milliseconds`.
void pauseMillis(int milliseconds);
// The same in nanoseconds.
void pauseNanos(std::int64_t nanos);

}  // namespace basestation
