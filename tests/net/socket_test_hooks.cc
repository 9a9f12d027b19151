// The hooks every platform shares, built on the socket layer's calls.
#include "tests/net/socket_test_hooks.h"

#include "net/socket_platform.h"

namespace basestation {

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
  return platform::addressesTaken();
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

}  // namespace basestation
