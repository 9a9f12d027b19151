// Test helpers: real TCP connections on loopback through the socket layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "net/socket_ops.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {

// A client connected to `port` on loopback.
inline SocketHandle connectTo(int port) {
  SocketAddress* target = nullptr;
  EXPECT_EQ(makeAddress(target, "127.0.0.1", port), 0);
  const SocketHandle client = connectSocket(target);
  EXPECT_NE(client, -1);
  return client;
}

// A connected pair: the accepted (station) side first, the client side second.
inline std::pair<SocketHandle, SocketHandle> loopbackPair() {
  const SocketHandle listener = makeListenSocket();
  SocketAddress* record = nullptr;
  EXPECT_EQ(makeAddress(record, "127.0.0.1", 0), 0);
  EXPECT_EQ(bindAndListen(listener, record), 0);
  const SocketHandle client = connectTo(localPort(listener));
  const SocketHandle accepted = acceptConnection(listener, record);
  EXPECT_NE(accepted, -1);
  closeSocket(listener);
  return {accepted, client};
}

inline void sendText(SocketHandle socket, const std::string& text) {
  ASSERT_EQ(sendBytes(socket, text.data(), static_cast<int>(text.size())),
            static_cast<int>(text.size()));
}

// What arrived on `socket` within `seconds`: "" when nothing did, "<EOF>" when
// the peer closed.
inline std::string receiveText(SocketHandle socket, int seconds = 2) {
  if (pollReadable(socket, seconds) == 0) return "";
  char buffer[200];
  const int received = receiveInto(socket, buffer, sizeof buffer);
  if (received == 0) return "<EOF>";
  if (received < 0) return "<ERROR>";
  return std::string(buffer, static_cast<std::size_t>(received));
}

// Closes `socket` with a TCP reset, as a crashed handset would.
inline void resetConnection(SocketHandle socket) {
  EXPECT_EQ(closeWithReset(socket), 0);
}

}  // namespace basestation
