// The station's side of one accepted client: on its turn it answers at most
// one waiting request with exactly one reply.
#pragma once

#include "net/socket_ops.h"
#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "station/text_buffer.h"

namespace basestation {

// The reply the station gives to `request`; `lastCalled` takes the number of a
// "CALL" and fills the reply's argument.
Message replyTo(const Message& request, TextBuffer& lastCalled);

class Connection {
 public:
  explicit Connection(SocketHandle socket);

  // If a request is waiting, receives it (one receive is one request), sends
  // its reply without terminator and returns. Throws LostConnection when the
  // receive or the send fails.
  void service();

  SocketHandle socket() const { return socket_; }
  const TextBuffer& lastCalledNumber() const { return lastCalled_; }

 private:
  SocketHandle socket_;
  TextBuffer lastCalled_;
};

}  // namespace basestation
