// Views into the socket layer for tests alone: what no shipped program needs
// to ask. A test-only library (net_test_hooks) holds them, one shared source
// and one per platform, so the shipped socket layer carries none.
#pragma once

#include "net/socket_ops.h"

namespace basestation {

// A new TCP socket connected to `record`, waiting as long as the connect
// takes (client side). The handle, or -1.
SocketHandle connectSocket(SocketAddress*& record);
// How many address records have been handed out since netStart.
int addressesInUse();
// Makes lastSocketError() give `code`, a Windows Sockets number.
void setLastSocketError(int code);
// Shrinks the platform's receive buffer of `socket` to about `bytes` (the
// platform keeps its own minimum). 0 or -1.
int setReceiveBufferSize(SocketHandle socket, int bytes);
// The send bound setSendTimeout gave `socket`, in milliseconds (0: none), or
// -1.
int sendTimeoutMillis(SocketHandle socket);
// 1 when Nagle's algorithm is off on `socket` (TCP_NODELAY), 0 when on, -1
// on failure.
int noDelaySet(SocketHandle socket);
// True when the Windows program runs under Wine, whose sockets differ from
// Windows in a few corners; the tests that meet one say which.
bool underWine();

}  // namespace basestation
