// A served client's connection over the project's socket layer: waits in
// short slices so Ctrl-C ends them, receives in bounded pieces (each with
// the data segments it came in, where the system counts them), and closes
// its socket exactly once.
#pragma once

#include "net/socket_ops.h"
#include "tools/handset/serve/player.h"

namespace basestation {

// The most one receive takes: a flooding client is read a bounded piece at
// a time and fails on its first line.
constexpr int kServeReceiveChunk = 256;

class SocketClient final : public ClientLink {
 public:
  // Takes `socket`; a send blocks at most `sendTimeoutMillis` (a client that
  // never reads fails its line instead of holding its thread).
  SocketClient(SocketHandle socket, int sendTimeoutMillis);
  ~SocketClient() override;
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  Received receive(Clock::time_point deadline) override;
  bool send(std::string_view bytes, int& socketError) override;
  Received watch(Clock::duration duration) override;
  Received waitOut(Clock::duration duration) override;
  bool replyRefused() override;
  void close() override;
  void reset() override;
  void halfClose() override;

 private:
  SocketHandle socket_;
  SegmentTally tally_;
};

}  // namespace basestation
