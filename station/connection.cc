/*
 * Serves one client turn as a straight line: poll, receive, decode, choose the reply, encode,
 * send. Choosing the reply touches no socket, and its one lasting effect is the last called number
 * kept by the connection. A client with nothing waiting costs no time, because the poll waits zero
 * seconds.
 */
#include "station/connection.h"

#include <cstring>

#include "net/socket_errors.h"

namespace basestation {

Message replyTo(const Message& request, TextBuffer& lastCalled) {
  Message reply{};
  if (std::strcmp(request.command, kCnxRq) == 0) {
    copyText(reply.command, sizeof reply.command, kCnxOk);
    reply.param1 = 0;
    reply.param2 = CNX_OK_PARAM2;
  } else if (std::strcmp(request.command, kCall) == 0) {
    reply.param1 = request.param1;
    reply.param2 = request.param2;
    // This clears by the old length, so it has to come before the assignment: storing "12" after
    // "5550001" would otherwise leave "0001" behind the new terminator.
    lastCalled.clear();
    lastCalled.assign(request.argument);
    const bool accepted = std::strcmp(request.argument, ACCEPTED_NUMBER) == 0;
    copyText(reply.command, sizeof reply.command, accepted ? kAccepted : kBusy);
    copyText(reply.argument, sizeof reply.argument, lastCalled.c_str());
  }
  return reply;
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
