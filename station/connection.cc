#include "station/connection.h"

#include <cstring>

#include "net/socket_errors.h"
#include "protocol/station_rules.h"

namespace basestation {

Message replyTo(const Message& request, TextBuffer& lastCalled) {
  if (std::strcmp(request.command, kCall) == 0) {
    lastCalled.clear();
    lastCalled.assign(request.argument);
  }
  // The number echoed is the one just kept: the buffer holds any a request
  // can carry.
  return stationReply(request);
}

// Room for any called number a request can carry, so the reply echoes it whole.
Connection::Connection(SocketHandle socket) : socket_(socket), lastCalled_(kArgumentChars) {}

void Connection::service() {
  if (pollReadable(socket_, 0) == 0) return;
  char buffer[kRequestBufferSize];
  const int received = receiveInto(socket_, buffer, sizeof buffer);
  checkConnection(received);
  const Message request = decodeMessage(buffer, static_cast<std::size_t>(received));
  const Message reply = replyTo(request, lastCalled_);
  static_assert(kMaxWireSize <= sizeof buffer, "a reply fits the receive buffer");
  const std::size_t length = encodeMessage(reply, buffer);
  checkConnection(sendBytes(socket_, buffer, static_cast<int>(length)));
}

}  // namespace basestation
