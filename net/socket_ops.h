// Thin socket layer: each operation is one or two platform calls reduced to
// an integer, -1 for failure. The reason for a failure is fetched afterwards
// with lastSocketError(), as a Windows Sockets error number on every platform.
// One source per platform implements this header.
#pragma once

#include <cstdint>

struct sockaddr_in;

// Socket handle: the platform's handle widened to a signed integer, so the
// invalid handle is -1 everywhere.
using SocketHandle = std::intptr_t;
// Socket address record: the platform's 16-byte IPv4 address.
using SocketAddress = sockaddr_in;

constexpr SocketHandle kInvalidSocket = -1;
constexpr int kListenBacklog = 20;
constexpr int kAddressPoolSize = 100;
constexpr int kAddressRecordSize = 16;

// Starts the socket library and empties the address pool. 0 or -1.
int netStart();
// Stops the socket library; the started flag drops to 0 either way.
int netStop();
// A new TCP socket for listening: on POSIX it may rebind its port past
// TIME_WAIT, on Windows it holds its port exclusively. -1 before netStart or
// on failure.
SocketHandle makeListenSocket();
// Hands out the next address-pool record in `record`: IPv4, `host`'s first
// address (any local address when null), `port`. 0, or -1 before netStart
// (no record taken) or when the host is unknown (the record stays taken).
int makeAddress(SocketAddress*& record, const char* host, int port);
// How many address records have been handed out since netStart.
int addressesInUse();
// bind, then listen with a backlog of 20. 0 or -1.
int bindAndListen(SocketHandle socket, SocketAddress*& record);
// Accepts a client, writing its address into `record`. The new handle, or -1.
SocketHandle acceptConnection(SocketHandle socket, SocketAddress*& record);
// 1 when `socket` is readable within `seconds`, otherwise 0 (also on failure).
int pollReadable(SocketHandle socket, int seconds);
// Zero-fills `size` bytes of `buffer`, then one receive: the byte count, 0
// when the peer closed in order, -1 on failure.
int receiveInto(SocketHandle socket, char* buffer, int size);
// One send, never repeated: the byte count or -1. A reset peer gives -1,
// never a signal.
int sendBytes(SocketHandle socket, const char* data, int length);
// The Windows Sockets number of the last failure.
int lastSocketError();

// A new TCP socket connected to `record` (client side). The handle, or -1.
SocketHandle connectSocket(SocketAddress*& record);
// Closes a socket. 0 or -1. Used only to turn away a client the station
// cannot hold.
int closeSocket(SocketHandle socket);
// The local port `socket` is bound to, or -1.
int localPort(SocketHandle socket);
// Blocks the calling thread for `milliseconds`.
void pauseMillis(int milliseconds);
