/*
 * Runs one client's socket to a station and writes what passes over it to a wire log that can be
 * swapped between cases. Received chunks gather in pending_, and receive() cuts whole messages off
 * its front, so bytes of a following message wait there for the next call. connect() must succeed
 * before anything is sent or received. Once pending_ would outgrow kReceiveCap, capped_ is set and
 * no more is read from the socket.
 */
#include "tools/handset/station_suite/client_connection.h"

#include <algorithm>
#include <utility>

#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "protocol/message.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

ClientConnection::~ClientConnection() {
  if (socket_ != kInvalidSocket) closeSocket(socket_);
}

bool ClientConnection::connect(SocketAddress* address, Clock::time_point deadline, bool retry,
                               std::string& error) {
  // A deadline reached since the caller looked is one try, never a wait
  // below zero.
  const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
  std::optional<StationLink> link = StationLink::open(address, left, error, nullptr, retry);
  if (!link) return false;
  // Ownership passes from the link to this object, so the socket outlives `link` and is closed by
  // close(), reset() or the destructor.
  socket_ = link->release();
  connectedAt_ = Clock::now();
  log(connectedEvent(connectedAt_));
  connectLogged_ = log_ != nullptr;
  return true;
}

WireEvent ClientConnection::connectedEvent(Clock::time_point at) const {
  return WireEvent{
      logMicros(secondsBetween(origin_, at)), number_, WireAct::kConnected, "",
      station_ == 0 ? "connected" : "connected to station " + std::to_string(station_)};
}

WireEvent ClientConnection::event(WireAct act, std::string bytes, std::string words) const {
  return WireEvent{logMicros(secondsBetween(origin_, Clock::now())), number_, act, std::move(bytes),
                   std::move(words)};
}

void ClientConnection::logTo(WireLog* log) {
  log_ = log;
  // A default connectedAt_ means there has been no connection yet; connect() will then log the
  // event itself.
  if (log_ == nullptr || connectLogged_ || connectedAt_ == Clock::time_point{}) return;
  log_->add(connectedEvent(connectedAt_));
  connectLogged_ = true;
}

bool ClientConnection::send(const std::string& bytes, std::string& error) {
  // Logged before the attempt, so a failed send shows as the request followed by its failure.
  log(event(WireAct::kRequest, bytes));
  if (sendWhole(socket_, bytes) == 0) return true;
  error = std::string("send failed: ") + socketErrorText(lastSocketError());
  log(event(WireAct::kFailed, "", error));
  return false;
}

Got ClientConnection::receive(Clock::time_point deadline, std::string& message,
                              std::string& error) {
  for (;;) {
    // Checked before the clock and the socket: a message already pending is returned even when the
    // deadline has passed.
    if (const std::size_t size = completeMessageSize(pending_); size != 0) {
      message = pending_.substr(0, size);
      pending_.erase(0, size);
      return Got::kMessage;
    }
    const Clock::time_point now = Clock::now();
    if (interruptRequested()) {
      message = pending_;
      error = "the run was interrupted";
      return Got::kInterrupted;
    }
    if (now >= deadline) {
      // The partial bytes are copied, not taken, so a later call can still complete the message.
      message = pending_;
      error = "no whole reply in time";
      return Got::kTimedOut;
    }
    // Rounded up, since 0.4 ms left would otherwise become a wait of 0 and spin. Waits are cut to
    // 250 ms so an interrupt is noticed soon: with 600 ms left, the loop looks again after 250.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (waitReadable(socket_, static_cast<int>(std::min<long long>(left, 250))) == 0) continue;
    const Got got = readChunk(error);
    if (got != Got::kMessage) {
      message = pending_;
      return got;
    }
  }
}

std::string ClientConnection::takeUnasked() {
  std::string error;
  while (waitReadable(socket_, 0) == 1 && readChunk(error) == Got::kMessage) {
  }
  std::string unasked = pending_;
  pending_.clear();
  return unasked;
}

void ClientConnection::reset() {
  if (socket_ == kInvalidSocket) return;
  log(event(WireAct::kReset));
  closeWithReset(socket_);
  socket_ = kInvalidSocket;
}

void ClientConnection::halfClose() {
  log(event(WireAct::kHalfClose));
  // socket_ stays open, so replies can still be received.
  shutdownSending(socket_);
}

void ClientConnection::close() {
  if (socket_ == kInvalidSocket) return;
  log(event(WireAct::kClose));
  closeSocket(socket_);
  // Marks the socket as gone, so the destructor or a second call does not close it again.
  socket_ = kInvalidSocket;
}

void ClientConnection::note(const std::string& what) {
  log(event(WireAct::kNote, "", what));
}

void ClientConnection::log(WireEvent event) {
  if (log_ == nullptr || log_->textSize() >= kWireLogCap) return;
  WireEvent cut{event.micros, number_, WireAct::kNote, "",
                "... (the wire log stops here, at the suite's cap of " +
                    std::to_string(kWireLogCap) + " bytes)"};
  log_->add(std::move(event));
  // The event that reaches the cap is kept whole and followed by this one closing line; later
  // events stop at the check above.
  if (log_->textSize() >= kWireLogCap) log_->add(std::move(cut));
}

Got ClientConnection::readChunk(std::string& error) {
  if (!capped_.empty()) {
    error = capped_;
    return Got::kFailed;
  }
  char chunk[256];
  const int received = receiveInto(socket_, chunk, sizeof chunk);
  if (received > 0) {
    const std::string bytes(chunk, static_cast<std::size_t>(received));
    log(event(WireAct::kReply, bytes));
    if (pending_.size() + bytes.size() > kReceiveCap) {
      capped_ = "the station sent more than " + std::to_string(kReceiveCap) +
                " bytes the client did not ask for or could not read as a message (the "
                "suite's cap a client)";
      error = capped_;
      note(error);
      // Fills pending_ exactly to the cap: with a cap of 1000, 900 pending and 256 received, 100
      // are kept. pending_ never exceeds the cap, so the subtraction cannot wrap.
      pending_.append(bytes, 0, kReceiveCap - pending_.size());
      return Got::kFailed;
    }
    pending_ += bytes;
    return Got::kMessage;
  }
  if (received == 0) {
    error = "the station closed the connection";
    log(event(WireAct::kClosedByStation));
    return Got::kClosed;
  }
  error = std::string("connection failed: ") + socketErrorText(lastSocketError());
  log(event(WireAct::kFailed, "", error));
  return Got::kFailed;
}

}  // namespace basestation
