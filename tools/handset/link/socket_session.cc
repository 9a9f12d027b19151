#include "tools/handset/link/socket_session.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "net/socket_errors.h"
#include "protocol/station_constants.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

using namespace std::chrono_literals;

namespace {

constexpr int kReceiveChunk = 256;
// Unasked bytes kept for the note about them: enough to show what they were,
// bounded against a station that floods.
constexpr std::size_t kUnaskedKept = 4096;
// How soon a refused connect is tried again: a restarting station listens
// again within a second or so.
constexpr auto kRefusedRetry = 100ms;

// The next whole second of waiting since `start`, or the deadline if sooner.
Clock::time_point nextWakeUp(Clock::time_point start, Clock::time_point now,
                             Clock::time_point deadline) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start) + 1s;
  return std::min(start + std::chrono::duration_cast<Clock::duration>(seconds), deadline);
}

// Milliseconds from `now` to `then`, rounded up so a wait never wakes early
// and spins; at least 1.
int millisUntil(Clock::time_point then, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return static_cast<int>(std::max<long long>(left, 1));
}

// Resets are how a station that ended its run drops its other handsets.
bool stationWentAway(int socketError) {
  return socketError == kWsaEConnReset || socketError == kWsaEConnAborted;
}

// One connect attempt, waited out until `deadline`: 1 connected, 0 timed out
// or interrupted, -1 failed (lastSocketError() tells).
int connectOnce(SocketAddress* address, Clock::time_point start, Clock::time_point deadline,
                const WaitHook& onWait, SocketHandle& socket) {
  socket = startConnect(address);
  if (socket == kInvalidSocket) return -1;
  // A connect that completes within the first second shows no spinner.
  for (Clock::time_point now = Clock::now();;) {
    const int done = finishConnect(socket, millisUntil(nextWakeUp(start, now, deadline), now));
    if (done != 0) return done;
    now = Clock::now();
    if (interruptRequested() || now >= deadline) return 0;
    if (onWait) onWait(now - start);
  }
}

}  // namespace

NetLibrary::NetLibrary() : started_(netStart() == 0) {}

NetLibrary::~NetLibrary() {
  if (started_) netStop();
}

int sendWhole(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = sendBytes(socket, bytes.data(), static_cast<int>(bytes.size()));
    if (sent == -1) return -1;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

std::string unresolvedHost(const std::string& host, int code) {
  const std::string start = "cannot resolve host '" + escape(host) + "': ";
  if (code == kWsaTryAgain) {
    return start + socketErrorText(code) +
           " (no name server answered: check the network, try again, or give the address)";
  }
  if (code == kWsaNoRecovery) {
    return start + socketErrorText(code) +
           " (the name server failed: try again later, or give the address)";
  }
  return start + "the name has no IPv4 address (check its spelling, or give the address)";
}

SocketAddress* resolveStation(const std::string& host, int port, std::string& error) {
  SocketAddress* address = nullptr;
  // The socket library has started and one record is all a run takes, so a
  // failure here is the name's.
  if (makeAddress(address, host.c_str(), port) == -1) {
    error = unresolvedHost(host, lastSocketError());
    return nullptr;
  }
  return address;
}

std::optional<StationLink> StationLink::open(SocketAddress* address, Clock::duration timeout,
                                             std::string& error, const WaitHook& onWait,
                                             bool retryRefused) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  const std::string seconds = formatShortest(std::chrono::duration<double>(timeout).count());
  for (;;) {
    std::optional<StationLink> link;
    SocketHandle socket = kInvalidSocket;
    const int done = connectOnce(address, start, deadline, onWait, socket);
    if (socket != kInvalidSocket) link = StationLink(socket);  // closed on every way out
    if (done == 1) return link;
    if (interruptRequested()) {
      error = "interrupted";
      return std::nullopt;
    }
    if (done == 0) {
      error = std::string(socketErrorText(kWsaETimedOut)) + " (no answer within " + seconds + " s)";
      return std::nullopt;
    }
    const int code = lastSocketError();
    error = socketErrorText(code);
    if (!retryRefused || code != kWsaEConnRefused) return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now + kRefusedRetry >= deadline) {
      error += " (still refused after " + seconds + " s: is the station running?)";
      return std::nullopt;
    }
    if (onWait) onWait(now - start);
    std::this_thread::sleep_for(kRefusedRetry);
  }
}

StationLink::StationLink(StationLink&& other) noexcept
    : socket_(other.socket_), ended_(other.ended_), endError_(other.endError_) {
  other.socket_ = kInvalidSocket;
}

StationLink& StationLink::operator=(StationLink&& other) noexcept {
  std::swap(socket_, other.socket_);
  std::swap(ended_, other.ended_);
  std::swap(endError_, other.endError_);
  return *this;
}

StationLink::~StationLink() {
  if (socket_ != kInvalidSocket) closeSocket(socket_);
}

RequestReply StationLink::exchange(std::string_view request, Clock::duration timeout,
                                   const WaitHook& onWait) {
  RequestReply result;
  result.unaskedBefore = takeWaiting();
  if (ended_) {
    result.status = *ended_;
    result.socketError = endError_;
    return result;
  }
  if (sendWhole(socket_, request) == -1) {
    result.socketError = lastSocketError();
    return result;
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    result.waited = now - start;
    if (interruptRequested()) {
      result.status = RequestReplyStatus::kInterrupted;
      return result;
    }
    if (now >= deadline) {
      result.status = RequestReplyStatus::kTimedOut;
      return result;
    }
    if (onWait) onWait(result.waited);
    // Returns as soon as the reply arrives; otherwise sleeps to the next
    // whole second, so a spinner changes only when its text does.
    if (waitReadable(socket_, millisUntil(nextWakeUp(start, now, deadline), now)) == 0) continue;

    char chunk[kReceiveChunk];
    const int received = receiveInto(socket_, chunk, sizeof chunk);
    result.waited = Clock::now() - start;
    if (received == -1) {
      result.status = RequestReplyStatus::kFailed;
      result.socketError = lastSocketError();
      return result;
    }
    if (received == 0) {
      result.status = RequestReplyStatus::kClosed;
      return result;
    }
    result.received.append(chunk, static_cast<std::size_t>(received));
    // TCP may split a reply; it is whole when its last field has arrived.
    if (const std::size_t size = completeMessageSize(result.received); size != 0) {
      result.status = RequestReplyStatus::kReply;
      result.replySize = size;
      return result;
    }
  }
}

std::string StationLink::takeWaiting() {
  std::string waiting;
  char chunk[kReceiveChunk];
  while (waiting.size() < kUnaskedKept && waitReadable(socket_, 0) == 1) {
    const int received = receiveInto(socket_, chunk, sizeof chunk);
    if (received <= 0) {
      // Met by the next exchange, before it sends.
      ended_ = received == 0 ? RequestReplyStatus::kClosed : RequestReplyStatus::kFailed;
      endError_ = received == 0 ? 0 : lastSocketError();
      break;
    }
    waiting.append(chunk, static_cast<std::size_t>(received));
  }
  return waiting;
}

bool stationLeft(const RequestReply& exchange) {
  return exchange.status == RequestReplyStatus::kClosed ||
         (exchange.status == RequestReplyStatus::kFailed && stationWentAway(exchange.socketError));
}

std::string describeFailure(const RequestReply& exchange, const std::string& label,
                            double timeoutSeconds, bool firstOnConnection) {
  if (exchange.status == RequestReplyStatus::kReply ||
      exchange.status == RequestReplyStatus::kInterrupted) {
    return "";
  }
  std::string line;
  if (firstOnConnection && stationLeft(exchange)) {
    // A full station closes a new handset with its request unread, which
    // resets; one that ended its run looks the same.
    line = "the station closed the connection before replying to " + label + ": it may hold its " +
           std::to_string(STATION_CAPACITY) +
           " handsets already (try again once one has left) or have ended its run (start it "
           "again, or keep it running in a restart loop)";
  } else if (exchange.status == RequestReplyStatus::kClosed) {
    line = "the station closed the connection before replying to " + label +
           ": it has ended its run (it does when a handset leaves)";
  } else if (exchange.status == RequestReplyStatus::kTimedOut) {
    line = "no reply to " + label + " within " + formatShortest(timeoutSeconds) + " s";
  } else {
    line = std::string("connection lost during ") + label + ": " +
           socketErrorText(exchange.socketError);
    if (stationWentAway(exchange.socketError)) {
      line += " (the station closed the connection: it ends its run when a client leaves)";
    }
  }
  if (!exchange.received.empty()) {
    line += " (incomplete reply so far: " + escape(exchange.received) + ")";
  }
  return line;
}

}  // namespace basestation
