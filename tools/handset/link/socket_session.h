// Talking to a station: resolving it, holding one connection, and one
// request/reply exchange with a deadline, on libbasestation's session; the
// handset adds its waits (the spinner, Ctrl-C) and keeps the bytes that came
// unasked for its notes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libbasestation/client_session.h"
#include "net/socket_ops.h"
#include "protocol/message.h"
#include "tools/handset/wire/request_reply.h"

namespace basestation {

// Starts the socket library for the program's lifetime.
class NetLibrary {
 public:
  NetLibrary();
  ~NetLibrary();
  NetLibrary(const NetLibrary&) = delete;
  NetLibrary& operator=(const NetLibrary&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

// The station's address record, or nullptr with the reason in `error`.
// Not thread-safe (the address pool is shared); resolve once, connect many.
SocketAddress* resolveStation(const std::string& host, int port, std::string& error);

// Why `host` could not be resolved, from the lookup's error `code`: a name
// server that did not answer is told apart from a name that does not exist.
std::string unresolvedHost(const std::string& host, int code);

// Sends all of `bytes` on `socket`, finishing short sends (sendBytes never
// repeats itself): 0, or -1 with lastSocketError() telling why.
int sendWhole(SocketHandle socket, std::string_view bytes);

// Called when a wait begins, at every whole second waited and whenever bytes
// arrive, with the time waited; between calls the wait sleeps.
using WaitHook = std::function<void(Clock::duration waited)>;

// One connection to a station; closed when destroyed.
class StationLink {
 public:
  // Connects to `address` within `timeout`; nullopt with the reason in
  // `error` on failure, on the timeout, or when Ctrl-C was caught
  // (interruptRequested() tells). With `retryRefused`, a refused connect (a
  // station restarting) is tried again until the timeout.
  static std::optional<StationLink> open(SocketAddress* address, Clock::duration timeout,
                                         std::string& error, const WaitHook& onWait = nullptr,
                                         bool retryRefused = false);

  // Takes the bytes waiting unasked, then sends `request` whole and waits up
  // to `timeout` for one whole reply.
  // The station answers only on its turn, so the wait is long; Ctrl-C ends
  // it within a second.
  RequestReply exchange(std::string_view request, Clock::duration timeout,
                        const WaitHook& onWait = nullptr);

  // The bytes waiting now (at most a bounded amount), without waiting.
  std::string takeWaiting();

  // Hands the connected socket, blocking, over to the caller, who closes it;
  // the link holds none afterwards (kInvalidSocket once the station ended the
  // connection).
  SocketHandle release() { return session_->release(); }

 private:
  explicit StationLink(std::unique_ptr<ClientSession> session) : session_(std::move(session)) {}
  // Closes the connection when destroyed; moved with the link.
  std::unique_ptr<ClientSession> session_;
};

// True when `exchange` ended because the station went away: it closed or
// reset the connection (it ended its run, or turned the handset away).
bool stationLeft(const RequestReply& exchange);

// One line of the error that ended `exchange` of the request named `label`
// ("" for a reply or an interruption). `firstOnConnection`: no reply came
// before on this connection, so a closed one may be a full station too.
std::string describeFailure(const RequestReply& exchange, const std::string& label,
                            double timeoutSeconds, bool firstOnConnection);

}  // namespace basestation
