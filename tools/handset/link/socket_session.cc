#include "tools/handset/link/socket_session.h"

#include <algorithm>
#include <climits>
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

// Waits on the session's socket for what its step wants, until the next whole
// second since `start` (so a spinner changes only when its text does) or the
// session's own deadline, then steps: the step's status. A caught Ctrl-C
// ends the wait at once.
int waitAndStep(ClientSession& session, Clock::time_point start, Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  SocketWait wait{session.socket(),
                  session.wants() == BASESTATION_WANT_READ ? kWaitReadable : kWaitWritable, 0};
  waitSockets(&wait, 1,
              std::min(millisUntil(nextWakeUp(start, now, deadline), now), session.waitMs()));
  return session.step(nullptr);
}

// Statuses of connectOnce besides the session's.
constexpr int kConnectInterrupted = BASESTATION_IN_PROGRESS;

// One connect attempt, waited out until `deadline`: the session's status
// (BASESTATION_OK once connected), or kConnectInterrupted after Ctrl-C.
int connectOnce(ClientSession& session, const AddressValue& address, Clock::time_point start,
                Clock::time_point deadline, const WaitHook& onWait) {
  int status = session.startConnect(address, millisUntil(deadline, Clock::now()));
  // A connect that completes within the first second shows no spinner.
  while (status == BASESTATION_IN_PROGRESS) {
    status = waitAndStep(session, start, deadline);
    if (status != BASESTATION_IN_PROGRESS) break;
    if (interruptRequested()) {
      session.close();
      return kConnectInterrupted;
    }
    if (onWait) onWait(Clock::now() - start);
  }
  return status;
}

// The reply timeout in the session's milliseconds: rounded up, so a reply
// is never given up on before `timeout`.
int replyMillis(Clock::duration timeout) {
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<int>(std::clamp<long long>(millis, 1, INT_MAX));
}

// How the exchange ended, from the session's `status` and the system's
// error behind it.
void settle(RequestReply& result, int status, int osError) {
  switch (status) {
    case BASESTATION_OK:
      result.status = RequestReplyStatus::kReply;
      return;
    case BASESTATION_E_TIMEOUT:
      result.status = RequestReplyStatus::kTimedOut;
      return;
    case BASESTATION_E_CLOSED:
      result.status = RequestReplyStatus::kClosed;
      return;
    case BASESTATION_E_TURNED_AWAY:
      // Closed in order, or reset: the station's reset is told by its number.
      result.status = osError == 0 ? RequestReplyStatus::kClosed : RequestReplyStatus::kFailed;
      result.socketError = osError;
      return;
    case BASESTATION_E_STATE:
      result.status = RequestReplyStatus::kFailed;
      result.socketError = kWsaENotConn;
      return;
    default:
      result.status = RequestReplyStatus::kFailed;
      result.socketError = osError;
      return;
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
  auto session = std::make_unique<ClientSession>();
  if (session->start() != BASESTATION_OK) {
    error = kNetNotStarted;
    return std::nullopt;
  }
  // What a station sends is shown as it framed, even when malformed; a
  // connection whose request failed stays open until the link goes, as the
  // station ends its run when a handset leaves.
  session->setFraming(ClientSession::Framing::kLenient);
  session->setHoldFailed(true);
  const AddressValue target = addressValue(*address);
  for (;;) {
    const int done = connectOnce(*session, target, start, deadline, onWait);
    if (done == BASESTATION_OK) return StationLink(std::move(session));
    if (interruptRequested()) {
      error = "interrupted";
      return std::nullopt;
    }
    const int code = session->osError();
    if (done == BASESTATION_E_TIMEOUT && code == 0) {
      error = std::string(socketErrorText(kWsaETimedOut)) + " (no answer within " + seconds + " s)";
      return std::nullopt;
    }
    error = socketErrorText(code);
    if (!retryRefused || done != BASESTATION_E_REFUSED) return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now + kRefusedRetry >= deadline) {
      error += " (still refused after " + seconds + " s: is the station running?)";
      return std::nullopt;
    }
    if (onWait) onWait(now - start);
    std::this_thread::sleep_for(kRefusedRetry);
  }
}

RequestReply StationLink::exchange(std::string_view request, Clock::duration timeout,
                                   const WaitHook& onWait) {
  RequestReply result;
  session_->setReplyTimeout(replyMillis(timeout));
  int status = session_->startRequest(request.data(), request.size(), &result.unaskedBefore);
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  while (status == BASESTATION_IN_PROGRESS) {
    result.waited = Clock::now() - start;
    if (interruptRequested()) {
      result.status = RequestReplyStatus::kInterrupted;
      break;
    }
    if (onWait) onWait(result.waited);
    // Returns as soon as bytes arrive; the session takes them.
    status = waitAndStep(*session_, start, deadline);
  }
  if (status != BASESTATION_IN_PROGRESS) {
    result.waited = Clock::now() - start;
    settle(result, status, session_->osError());
  }
  std::size_t replySize = 0;
  const char* bytes = session_->received(replySize);
  result.received.assign(bytes, session_->receivedSize());
  result.replySize = replySize;
  return result;
}

std::string StationLink::takeWaiting() {
  std::string waiting;
  // An end met here fails the next exchange, before it sends.
  session_->drain(&waiting);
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
