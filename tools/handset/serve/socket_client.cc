/*
 * Runs one client's connection over a socket for the player. receive and waitOut cut their waiting
 * into slices of at most kWaitSlice and look for Ctrl-C before each; watch is receive with a
 * deadline counted from now. close and reset both take the handle out of socket_ and leave
 * kInvalidSocket there, so the destructor's close does nothing after either.
 */
#include "tools/handset/serve/socket_client.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "tools/handset/link/interrupt.h"

namespace basestation {

namespace {

// How often a wait looks for Ctrl-C.
constexpr std::chrono::milliseconds kWaitSlice{200};

}  // namespace

SocketClient::SocketClient(SocketHandle socket, int sendTimeoutMillis) : socket_(socket) {
  setSendTimeout(socket_, sendTimeoutMillis);
}

SocketClient::~SocketClient() {
  close();
}

Received SocketClient::receive(Clock::time_point deadline) {
  Received got;
  if (socket_ == kInvalidSocket) {
    got.status = ReceiveStatus::kClosed;
    return got;
  }
  for (;;) {
    if (interruptRequested()) {
      got.status = ReceiveStatus::kStopped;
      return got;
    }
    const Clock::time_point now = Clock::now();
    // The deadline is tested before the socket, so once it has passed the answer is kTimedOut even
    // if bytes are waiting.
    if (now >= deadline) {
      got.status = ReceiveStatus::kTimedOut;
      return got;
    }
    // Rounded up, so a last fraction of a millisecond waits 1 ms instead of spinning on 0. With
    // 450 ms left the slices are about 200, 200 and 50.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int slice = static_cast<int>(
        std::max<long long>(1, std::min<long long>(left.count(), kWaitSlice.count())));
    if (waitReadable(socket_, slice) == 1) break;
  }
  char chunk[kServeReceiveChunk];
  const int received = receiveCounted(socket_, chunk, sizeof chunk, tally_);
  if (received == -1) {
    got.status = ReceiveStatus::kFailed;
    got.socketError = lastSocketError();
  } else if (received == 0) {
    // Zero bytes from a readable socket mean the client ended its sending.
    got.status = ReceiveStatus::kClosed;
  } else {
    got.status = ReceiveStatus::kBytes;
    got.bytes.assign(chunk, static_cast<std::size_t>(received));
    got.segments = tally_.segments;
  }
  return got;
}

bool SocketClient::send(std::string_view bytes, int& socketError) {
  // sendBytes never repeats itself; a short send is finished here.
  while (!bytes.empty()) {
    const int sent = sendBytes(socket_, bytes.data(), static_cast<int>(bytes.size()));
    if (sent == -1) {
      socketError = lastSocketError();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Received SocketClient::watch(Clock::duration duration) {
  // A wait is a receive that expects nothing: what comes ends it early.
  return receive(Clock::now() + duration);
}

Received SocketClient::waitOut(Clock::duration duration) {
  Received got;
  got.status = ReceiveStatus::kTimedOut;
  const Clock::time_point end = Clock::now() + duration;
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    if (interruptRequested()) {
      got.status = ReceiveStatus::kStopped;
      break;
    }
    // The last sleep is cut to what is left, so the wait does not overrun by a whole slice.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kWaitSlice));
  }
  return got;
}

bool SocketClient::replyRefused() {
  // Far beyond a loopback's answer, which is there at once: a bound, not a pace.
  constexpr int kAnswerMillis = 2000;
  // Only a 0 counts as refused; any other result, like a socket already closed here, answers
  // false.
  return socket_ != kInvalidSocket && waitAcknowledged(socket_, kAnswerMillis) == 0;
}

void SocketClient::close() {
  if (socket_ != kInvalidSocket) closeSocket(std::exchange(socket_, kInvalidSocket));
}

void SocketClient::reset() {
  if (socket_ != kInvalidSocket) closeWithReset(std::exchange(socket_, kInvalidSocket));
}

void SocketClient::halfClose() {
  if (socket_ != kInvalidSocket) shutdownSending(socket_);
}

}  // namespace basestation
