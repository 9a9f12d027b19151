/*
 * Connects to a station and carries one request and its reply at a time. StationLink owns the
 * socket, and its exchange() sends the request, then polls and gathers bytes until a whole message
 * is in, the peer closes, a call fails or the time runs out. The Exchange it returns holds the
 * status, the bytes and the time waited, and describeFailure() turns that into one line of text.
 */
#include "tools/handset/session.h"

#include <algorithm>
#include <cstdio>

#include "net/socket_errors.h"
#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

constexpr int kReceiveChunk = 256;
// Below a second left, poll without waiting and pause in slices this long.
constexpr int kFinalSliceMillis = 20;

// %g drops trailing zeros: 10.0 gives "10" and 2.5 stays "2.5".
std::string formatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

NetLibrary::NetLibrary() : started_(netStart() == 0) {}

// Stops only what was started, so a failed netStart() is not paired with a netStop().
NetLibrary::~NetLibrary() {
  if (started_) netStop();
}

SocketAddress* resolveStation(const std::string& host, int port, std::string& error) {
  SocketAddress* address = nullptr;
  if (makeAddress(address, host.c_str(), port) == -1) {
    error = "cannot resolve host '" + host + "': " + socketErrorText(lastSocketError());
    return nullptr;
  }
  return address;
}

std::optional<StationLink> StationLink::open(SocketAddress* address, std::string& error) {
  const SocketHandle socket = connectSocket(address);
  if (socket == kInvalidSocket) {
    error = socketErrorText(lastSocketError());
    return std::nullopt;
  }
  return StationLink(socket);
}

// The source gives up its handle, so just one of the two destructors closes the socket.
StationLink::StationLink(StationLink&& other) noexcept : socket_(other.socket_) {
  other.socket_ = kInvalidSocket;
}

// Swapping hands the old socket to other, whose destructor closes it. Assigning a link to itself
// changes nothing.
StationLink& StationLink::operator=(StationLink&& other) noexcept {
  std::swap(socket_, other.socket_);
  return *this;
}

StationLink::~StationLink() {
  if (socket_ != kInvalidSocket) closeSocket(socket_);
}

Exchange StationLink::exchange(std::string_view request, Clock::duration timeout,
                               const WaitHook& onWait) {
  Exchange result;
  // sendBytes never repeats itself; a short send is finished here.
  while (!request.empty()) {
    const int sent = sendBytes(socket_, request.data(), static_cast<int>(request.size()));
    if (sent == -1) {
      result.socketError = lastSocketError();
      return result;
    }
    request.remove_prefix(static_cast<std::size_t>(sent));
  }
  // The clock starts once the request is fully sent, so time spent sending does not count towards
  // the timeout.
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    result.waited = now - start;
    if (now >= deadline) {
      result.status = ExchangeStatus::kTimedOut;
      return result;
    }
    if (onWait) onWait(result.waited);
    int ready;
    // A one-second poll could overrun a nearer deadline. With 2.5 s left and no data there are two
    // polls of up to 1 s, then slices of 20 ms for the last half second. onWait runs before each
    // of them.
    if (deadline - now >= std::chrono::seconds(1)) {
      ready = pollReadable(socket_, 1);  // returns as soon as the reply arrives
    } else {
      ready = pollReadable(socket_, 0);
      if (ready == 0) pauseMillis(kFinalSliceMillis);
    }
    // Anything but 0 goes on to the receive, whose own result decides the status.
    if (ready == 0) continue;

    char chunk[kReceiveChunk];
    const int received = receiveInto(socket_, chunk, sizeof chunk);
    result.waited = Clock::now() - start;
    if (received == -1) {
      result.status = ExchangeStatus::kFailed;
      result.socketError = lastSocketError();
      return result;
    }
    if (received == 0) {
      result.status = ExchangeStatus::kClosed;
      return result;
    }
    // Appended across rounds, so received may hold bytes beyond the reply; replySize says where
    // the reply ends.
    result.received.append(chunk, static_cast<std::size_t>(received));
    // TCP may split a reply; it is whole when its last field has arrived.
    if (const std::size_t size = completeMessageSize(result.received); size != 0) {
      result.status = ExchangeStatus::kReply;
      result.replySize = size;
      return result;
    }
  }
}

std::string describeFailure(const Exchange& exchange, const std::string& label,
                            double timeoutSeconds) {
  std::string line;
  switch (exchange.status) {
    case ExchangeStatus::kReply:
      return "";
    case ExchangeStatus::kClosed:
      line = "the station closed the connection before replying to " + label +
             " (it holds at most 10 handsets)";
      break;
    case ExchangeStatus::kTimedOut:
      line = "no reply to " + label + " within " + formatSeconds(timeoutSeconds) + " s";
      break;
    case ExchangeStatus::kFailed:
      line = std::string("connection lost during ") + label + ": " +
             socketErrorText(exchange.socketError);
      break;
  }
  // Bytes that arrived before the failure are shown escaped, whichever status ended the exchange.
  if (!exchange.received.empty()) {
    line += " (incomplete reply so far: " + escape(exchange.received) + ")";
  }
  return line;
}

}  // namespace basestation
