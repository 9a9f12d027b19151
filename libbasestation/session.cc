// The C API's session over ClientSession, and ClientSession itself: a state
// machine stepped without blocking, which the blocking calls wait on.
#include "basestation/session.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "libbasestation/client_session.h"
#include "libbasestation/message_record.h"
#include "libbasestation/status_codes.h"
#include "net/socket_errors.h"
#include "protocol/whole_message.h"

namespace basestation {

namespace {

// How a station drops a connection with a reset: it closed with our request
// unread, or it ended its run.
bool isReset(int code) {
  return code == kWsaEConnReset || code == kWsaEConnAborted || code == kWsaENetReset;
}

// Clamped at both ends: a deadline already reached gives 0, and one too far off for an int gives
// INT_MAX. With 1.2 ms left the result is 2.
int millisLeft(ClientSession::Clock::time_point deadline) {
  const auto now = ClientSession::Clock::now();
  if (now >= deadline) return 0;
  // Rounded up: a poll for this long wakes at or after the deadline, never
  // just before it to spin.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

}  // namespace

// The sockets go before netRelease, so they are closed while this session still holds the socket
// library. A session whose start failed releases nothing, because it acquired nothing.
ClientSession::~ClientSession() {
  close();
  if (started_) netRelease();
}

int ClientSession::start() {
  // A second start acquires nothing more, so the destructor's single netRelease always balances
  // it.
  if (!started_ && netAcquire() == -1) return BASESTATION_E_SOCKET;
  started_ = true;
  return BASESTATION_OK;
}

int ClientSession::setReplyTimeout(int milliseconds) {
  if (milliseconds < 0) return BASESTATION_E_INVALID;
  // Read when a request starts and its deadline is worked out, so a request already under way
  // keeps the deadline it has.
  replyTimeoutMs_ = milliseconds == 0 ? BASESTATION_REPLY_TIMEOUT_MS : milliseconds;
  return BASESTATION_OK;
}

void ClientSession::closeSocket() {
  // The qualified name reaches the namespace's function; the bare name in here means this member,
  // which takes no argument.
  if (socket_ != kInvalidSocket) basestation::closeSocket(socket_);
  socket_ = kInvalidSocket;
}

// Drops the held socket and any end of connection noted by drain as well, so nothing of the old
// connection reaches the next one. The received bytes and osError_ stay, and can still be asked
// for after the close.
void ClientSession::close() {
  closeSocket();
  if (held_ != kInvalidSocket) basestation::closeSocket(held_);
  held_ = kInvalidSocket;
  phase_ = Phase::kIdle;
  pendingStatus_ = BASESTATION_OK;
}

// Hands the connected socket, made blocking again, to the caller, who must close it from then on.
// It works only between requests and while no end of the connection has been noted. When it
// returns kInvalidSocket, the session still owns whatever socket it had.
SocketHandle ClientSession::release() {
  if (phase_ != Phase::kConnected || pendingStatus_ != BASESTATION_OK) return kInvalidSocket;
  if (setBlocking(socket_) == -1) return kInvalidSocket;
  phase_ = Phase::kIdle;
  const SocketHandle socket = socket_;
  socket_ = kInvalidSocket;
  return socket;
}

// The common way out of every failure after a connect has begun. Callers pass in an error code
// they have already read, since closing a socket may change the system's last error.
int ClientSession::fail(int status, int os) {
  osError_ = os;
  // With holdFailed_ set, a connection that was once established is moved to held_ instead of
  // being closed. At most one is kept, so an earlier one is closed first. The closeSocket below
  // then finds no socket and does nothing. phase_ must be tested here, before it is reset.
  if (holdFailed_ && phase_ != Phase::kConnecting && socket_ != kInvalidSocket) {
    if (held_ != kInvalidSocket) basestation::closeSocket(held_);
    held_ = socket_;
    socket_ = kInvalidSocket;
  }
  closeSocket();
  phase_ = Phase::kIdle;
  return status;
}

// Until the connection has brought one whole reply, a close and a reset both count as being turned
// away; after that they are told apart.
int ClientSession::ended(bool reset, int os) {
  if (!answered_) return fail(BASESTATION_E_TURNED_AWAY, os);
  return fail(reset ? BASESTATION_E_RESET : BASESTATION_E_CLOSED, os);
}

int ClientSession::startConnect(const char* host, int port, int timeoutMs) {
  if (host == nullptr || port < 1 || port > 65535 || timeoutMs < 0) return BASESTATION_E_INVALID;
  // Closed before the lookup, so a name that does not resolve still costs the earlier connection,
  // while an invalid argument above leaves it alone.
  close();
  AddressValue address{};
  // A slow lookup does not use up the connect timeout: the deadline is set in the overload below,
  // once the address is known.
  if (resolveAddress(host, port, address) == -1) {
    osError_ = lastSocketError();
    return BASESTATION_E_RESOLVE;
  }
  return startConnect(address, timeoutMs);
}

int ClientSession::startConnect(const AddressValue& address, int timeoutMs) {
  if (timeoutMs < 0) return BASESTATION_E_INVALID;
  close();
  osError_ = 0;
  answered_ = false;
  const int timeout = timeoutMs == 0 ? BASESTATION_CONNECT_TIMEOUT_MS : timeoutMs;
  deadline_ = Clock::now() + std::chrono::milliseconds(timeout);
  socket_ = beginConnect(address);
  // A connect can fail at once, before there is anything to poll. close() has already left the
  // phase idle, so only the error needs recording.
  if (socket_ == kInvalidSocket) {
    const int code = lastSocketError();
    osError_ = code;
    return code == kWsaEConnRefused ? BASESTATION_E_REFUSED : BASESTATION_E_SOCKET;
  }
  phase_ = Phase::kConnecting;
  return BASESTATION_IN_PROGRESS;
}

// Polls with a zero timeout, so it never blocks. The deadline is looked at only when the socket is
// not ready: a connect found complete just after its deadline still succeeds.
int ClientSession::stepConnect() {
  SocketWait wait{socket_, kWaitWritable, 0};
  const int ready = waitSockets(&wait, 1, 0);
  if (ready == -1) return fail(BASESTATION_E_SOCKET, lastSocketError());
  if (ready == 0) {
    if (Clock::now() >= deadline_) return fail(BASESTATION_E_TIMEOUT);
    return BASESTATION_IN_PROGRESS;
  }
  // A writable socket only means that the attempt is over; connectOutcome tells whether it
  // succeeded.
  if (connectOutcome(socket_) == -1) {
    const int code = lastSocketError();
    if (code == kWsaEConnRefused) return fail(BASESTATION_E_REFUSED, code);
    if (code == kWsaETimedOut) return fail(BASESTATION_E_TIMEOUT, code);
    return fail(BASESTATION_E_SOCKET, code);
  }
  // A request goes out at once, not held back behind an unacknowledged one.
  if (setNoDelay(socket_) == -1) return fail(BASESTATION_E_SOCKET, lastSocketError());
  phase_ = Phase::kConnected;
  return BASESTATION_OK;
}

// Returns the bytes received, 0 when the peer closed, -1 when nothing is there yet, or -2 for a
// failure, with its code in osError_. Bytes land after the first filled_ ones, but filled_ is left
// for the caller to advance.
int ClientSession::receiveSome(std::size_t room) {
  const int received = receiveInto(socket_, buffer_ + filled_, static_cast<int>(room));
  if (received >= 0) return received;
  const int code = lastSocketError();
  if (code == kWsaEWouldBlock) return -1;
  osError_ = code;
  return -2;
}

// Takes in what arrived while no request was under way, counts it as unasked and, if wanted,
// appends it to drained. An end of the connection found here is only noted, so the result is still
// BASESTATION_OK.
int ClientSession::drain(std::string* drained) {
  if (phase_ != Phase::kConnected) return BASESTATION_E_STATE;
  if (pendingStatus_ != BASESTATION_OK) return BASESTATION_OK;  // ended already
  std::size_t taken = 0;
  // The cap keeps a peer that never stops sending from holding the caller in this loop.
  while (taken < kDrainMax) {
    // Each round overwrites the buffer from its start, so the previous reply's bytes are lost once
    // anything arrives.
    filled_ = 0;
    const int received = receiveSome(std::min(kStrictReceive, kDrainMax - taken));
    if (received == -1) break;
    if (received == 0 || received == -2) {
      // Met by the next request, before it sends.
      pendingOs_ = received == 0 ? 0 : osError_;
      pendingStatus_ = received == 0 ? BASESTATION_E_CLOSED : BASESTATION_E_RESET;
      if (received == -2 && !isReset(osError_)) pendingStatus_ = BASESTATION_E_SOCKET;
      break;
    }
    taken += static_cast<std::size_t>(received);
    unasked_ += static_cast<std::uint64_t>(received);
    if (drained != nullptr) drained->append(buffer_, static_cast<std::size_t>(received));
  }
  filled_ = 0;
  return BASESTATION_OK;
}

int ClientSession::startRequest(const basestation_message& request) {
  // Checked before encoding, which needs both texts to end within their arrays. The connection is
  // left as it was.
  if (!terminated(request)) return BASESTATION_E_INVALID;
  char wire[kMaxWireSize];
  const std::size_t length = encodeMessage(toRecord(request), wire);
  return startRequest(wire, length);
}

// Clears out old input, copies the request and makes the first send. The caller's bytes need not
// outlive the call, since a short send is resumed from request_.
int ClientSession::startRequest(const char* bytes, std::size_t size, std::string* drained) {
  if (bytes == nullptr || size == 0 || size > kRequestMax) return BASESTATION_E_INVALID;
  if (phase_ != Phase::kConnected) return BASESTATION_E_STATE;
  osError_ = 0;
  replySize_ = 0;
  // Bytes already waiting cannot answer a request not yet sent; left in place, they would be read
  // as its reply.
  drain(drained);
  filled_ = 0;
  if (pendingStatus_ != BASESTATION_OK) {
    // Copied and cleared first, because fail does not reset it. A station that closed between
    // requests gives BASESTATION_E_CLOSED here if it had answered before, else
    // BASESTATION_E_TURNED_AWAY; another socket failure keeps its own status.
    const int status = pendingStatus_;
    pendingStatus_ = BASESTATION_OK;
    if (status == BASESTATION_E_SOCKET) return fail(status, pendingOs_);
    return ended(status == BASESTATION_E_RESET, pendingOs_);
  }
  std::memcpy(request_, bytes, size);
  requestSize_ = size;
  sent_ = 0;
  // One deadline covers both sending and receiving; neither a short send nor a partial reply
  // extends it.
  deadline_ = Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
  phase_ = Phase::kSending;
  const int status = stepSend();
  // BASESTATION_OK from stepSend means only that the request is fully sent. The reply is still to
  // come, so the caller is told to go on stepping.
  return status == BASESTATION_OK ? BASESTATION_IN_PROGRESS : status;
}

int ClientSession::stepSend() {
  // The whole request in one send: the station reads one receive as one
  // request. A short send's rest goes at the next step.
  const int sent = sendBytes(socket_, request_ + sent_, static_cast<int>(requestSize_ - sent_));
  if (sent == -1) {
    const int code = lastSocketError();
    if (code == kWsaEWouldBlock) {
      return Clock::now() >= deadline_ ? fail(BASESTATION_E_TIMEOUT) : BASESTATION_IN_PROGRESS;
    }
    if (isReset(code)) return ended(true, code);
    return fail(BASESTATION_E_SOCKET, code);
  }
  sent_ += static_cast<std::size_t>(sent);
  // After 5 of 20 bytes, sent_ is 5 and the next step sends the remaining 15.
  if (sent_ < requestSize_) return BASESTATION_IN_PROGRESS;
  phase_ = Phase::kReceiving;
  return BASESTATION_OK;
}

// Receives until the reply is whole, the socket has nothing more for now, or the connection fails.
// Partial bytes stay in buffer_ between steps, and each receive has the whole of them examined
// again.
int ClientSession::stepReceive(basestation_message* reply) {
  const std::size_t limit = framing_ == Framing::kStrict ? kStrictReceive : kBufferSize;
  for (;;) {
    const int received = receiveSome(limit - filled_);
    if (received == -1) {
      // The deadline counts only once the socket is empty, so a reply that has already arrived is
      // still taken after it.
      return Clock::now() >= deadline_ ? fail(BASESTATION_E_TIMEOUT) : BASESTATION_IN_PROGRESS;
    }
    if (received == 0) return ended(false, 0);
    if (received == -2) {
      return isReset(osError_) ? ended(true, osError_) : fail(BASESTATION_E_SOCKET, osError_);
    }
    filled_ += static_cast<std::size_t>(received);
    Message message{};
    std::size_t size = 0;
    if (framing_ == Framing::kStrict) {
      const WholeRead read = readWhole(buffer_, filled_, message);
      if (read.result == Wholeness::kNeedMore) continue;
      // More bytes cannot mend a malformed start, so this fails at once instead of waiting for the
      // deadline.
      if (read.result != Wholeness::kWhole) return fail(statusOf(read.result));
      size = read.at;
    } else {
      size = completeMessageSize(buffer_, filled_);
      if (size == 0) continue;
      message = decodeMessage(buffer_, size);
    }
    replySize_ = size;
    // Bytes beyond the reply belong to no request: if 12 bytes arrive and the reply is the 8 of
    // "S0I10I10", 4 are counted as unasked.
    unasked_ += filled_ - size;
    answered_ = true;
    phase_ = Phase::kConnected;
    if (reply != nullptr) fromRecord(message, *reply);
    return BASESTATION_OK;
  }
}

int ClientSession::step(basestation_message* reply) {
  switch (phase_) {
    case Phase::kConnecting:
      return stepConnect();
    case Phase::kSending: {
      const int status = stepSend();
      if (status != BASESTATION_OK) return status;
      // Goes straight on to receive once the request is out, which returns BASESTATION_IN_PROGRESS
      // if no reply is there yet.
      return stepReceive(reply);
    }
    case Phase::kReceiving:
      return stepReceive(reply);
    case Phase::kIdle:
    case Phase::kConnected:
      break;
  }
  return BASESTATION_E_STATE;
}

int ClientSession::wants() const {
  switch (phase_) {
    // The end of a connect attempt shows as writability, the same event an unfinished send waits
    // for.
    case Phase::kConnecting:
    case Phase::kSending:
      return BASESTATION_WANT_WRITE;
    case Phase::kReceiving:
      return BASESTATION_WANT_READ;
    case Phase::kIdle:
    case Phase::kConnected:
      break;
  }
  return 0;
}

int ClientSession::waitMs() const {
  return wants() == 0 ? -1 : millisLeft(deadline_);
}

// The blocking form of whatever was started: it waits, then steps, until the result is final. Call
// it only after a start returned BASESTATION_IN_PROGRESS. When the wait runs out, the step sees
// the passed deadline and returns the timeout.
int ClientSession::finish(basestation_message* reply) {
  int status = BASESTATION_IN_PROGRESS;
  while (status == BASESTATION_IN_PROGRESS) {
    SocketWait wait{socket_, wants() == BASESTATION_WANT_READ ? kWaitReadable : kWaitWritable, 0};
    // An interrupting signal returns 0: the step finds nothing and the wait
    // goes on for what is left.
    if (waitSockets(&wait, 1, waitMs()) == -1) return fail(BASESTATION_E_SOCKET, lastSocketError());
    status = step(reply);
  }
  return status;
}

}  // namespace basestation

struct basestation_session {
  basestation::ClientSession core;
};

using basestation::ClientSession;

extern "C" {

int basestation_session_new(basestation_session** session) {
  if (session == nullptr) return BASESTATION_E_INVALID;
  *session = nullptr;
  // Owned here until everything has succeeded, so a failed start frees it on return and the
  // caller's pointer stays null.
  std::unique_ptr<basestation_session> made;
  // No exception may pass through the C interface, so a failed allocation becomes a status.
  try {
    made = std::make_unique<basestation_session>();
  } catch (const std::bad_alloc&) {
    return BASESTATION_E_NO_MEMORY;
  }
  if (made->core.start() != BASESTATION_OK) return BASESTATION_E_SOCKET;
  *session = made.release();
  return BASESTATION_OK;
}

void basestation_session_free(basestation_session* session) {
  // Taken back by the owner that make_unique gave it.
  std::unique_ptr<basestation_session> owned(session);
}

int basestation_session_set_reply_timeout(basestation_session* session, int milliseconds) {
  if (session == nullptr) return BASESTATION_E_INVALID;
  return session->core.setReplyTimeout(milliseconds);
}

int basestation_session_connect(basestation_session* session, const char* host, int port,
                                int timeout_ms) {
  if (session == nullptr) return BASESTATION_E_INVALID;
  const int status = session->core.startConnect(host, port, timeout_ms);
  // Any other status is already final, with nothing under way for finish to wait on.
  return status == BASESTATION_IN_PROGRESS ? session->core.finish(nullptr) : status;
}

int basestation_session_request(basestation_session* session, const basestation_message* request,
                                basestation_message* reply) {
  if (session == nullptr || request == nullptr || reply == nullptr) return BASESTATION_E_INVALID;
  const int status = session->core.startRequest(*request);
  return status == BASESTATION_IN_PROGRESS ? session->core.finish(reply) : status;
}

void basestation_session_close(basestation_session* session) {
  if (session != nullptr) session->core.close();
}

int basestation_session_start_connect(basestation_session* session, const char* host, int port,
                                      int timeout_ms) {
  if (session == nullptr) return BASESTATION_E_INVALID;
  return session->core.startConnect(host, port, timeout_ms);
}

int basestation_session_start_request(basestation_session* session,
                                      const basestation_message* request) {
  if (session == nullptr || request == nullptr) return BASESTATION_E_INVALID;
  return session->core.startRequest(*request);
}

int basestation_session_step(basestation_session* session, basestation_message* reply) {
  if (session == nullptr) return BASESTATION_E_INVALID;
  // With a null reply, a whole reply still ends the request but is not copied out.
  return session->core.step(reply);
}

basestation_socket basestation_session_socket(const basestation_session* session) {
  return session == nullptr ? -1 : session->core.socket();
}

int basestation_session_wants(const basestation_session* session) {
  return session == nullptr ? 0 : session->core.wants();
}

int basestation_session_wait_ms(const basestation_session* session) {
  return session == nullptr ? -1 : session->core.waitMs();
}

size_t basestation_session_received(const basestation_session* session, const char** bytes,
                                    size_t* reply_size) {
  // The outputs are set even without a session, so the caller never reads them uninitialised.
  if (session == nullptr) {
    if (bytes != nullptr) *bytes = nullptr;
    if (reply_size != nullptr) *reply_size = 0;
    return 0;
  }
  std::size_t replySize = 0;
  const char* start = session->core.received(replySize);
  if (bytes != nullptr) *bytes = start;
  if (reply_size != nullptr) *reply_size = replySize;
  return session->core.receivedSize();
}

uint64_t basestation_session_unasked(const basestation_session* session) {
  return session == nullptr ? 0 : session->core.unasked();
}

int basestation_session_os_error(const basestation_session* session) {
  return session == nullptr ? 0 : session->core.osError();
}

}  // extern "C"
