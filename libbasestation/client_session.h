// Inside the library: a handset's session with a station, the C++ object
// behind basestation_session. Our own programs (handset) take it directly for
// the two things a tester's tool needs beyond the C API: requests given as
// raw bytes, and replies told whole as the station's lenient reading frames
// them, so that what a faulty station sends is shown instead of refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "basestation/session.h"
#include "net/socket_ops.h"
#include "protocol/station_constants.h"

namespace basestation {

class ClientSession {
 public:
  using Clock = std::chrono::steady_clock;

  // How a reply is told whole: field by field as a well-formed message
  // (a malformed one fails with its code), or once its fields have arrived,
  // whatever their bytes.
  enum class Framing { kStrict, kLenient };

  // The longest request: the station reads one request in one receive of
  // this size.
  static constexpr std::size_t kRequestMax = kRequestBufferSize;
  // A strict reply is told within BASESTATION_WIRE_MAX bytes; each receive
  // takes a few more, so bytes after the reply show as unasked.
  static constexpr std::size_t kStrictReceive = BASESTATION_WIRE_MAX + 18;
  // The longest message a lenient reading frames: four fields of at most
  // 2 + ('\xff' - '0') bytes each.
  static constexpr std::size_t kLenientLongest = 4 * (2 + 0xff - '0');
  static constexpr std::size_t kBufferSize = 1024;
  static_assert(kLenientLongest < kBufferSize, "a lenient reply always fits");
  // Bytes drained before a request at most: a station that floods cannot
  // hold the request back for ever; what is left reads as the reply's.
  static constexpr std::size_t kDrainMax = 4096;

  ClientSession() = default;
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Starts the socket library for this session: BASESTATION_OK or
  // BASESTATION_E_SOCKET.
  int start();

  void setFraming(Framing framing) { framing_ = framing; }
  // After a failed request the connection is closed, unless this is set:
  // then it stays open, never used again, until close, the next connect or
  // the end of the session (a station ends its run when a handset leaves).
  void setHoldFailed(bool hold) { holdFailed_ = hold; }
  int setReplyTimeout(int milliseconds);

  int startConnect(const char* host, int port, int timeoutMs);
  int startConnect(const AddressValue& address, int timeoutMs);
  // `bytes` sent as they are, at most kRequestMax. Bytes drained before it
  // are appended to `drained`, when not null.
  int startRequest(const char* bytes, std::size_t size, std::string* drained = nullptr);
  int startRequest(const basestation_message& request);
  int step(basestation_message* reply);
  // The blocking forms: start, then wait and step until done.
  int finish(basestation_message* reply);

  // Reads what waits now, without blocking, counted unasked and appended to
  // `drained` when not null; an end of stream or a reset found there fails
  // the next request. BASESTATION_OK, or BASESTATION_E_STATE while something
  // is under way or with no connection.
  int drain(std::string* drained);

  void close();
  // Hands the connected socket, in blocking mode, to the caller, who closes
  // it; kInvalidSocket when not connected and idle.
  SocketHandle release();

  SocketHandle socket() const { return phase_ == Phase::kIdle ? kInvalidSocket : socket_; }
  int wants() const;
  int waitMs() const;
  const char* received(std::size_t& replySize) const {
    replySize = replySize_;
    return buffer_;
  }
  std::size_t receivedSize() const { return filled_; }
  std::uint64_t unasked() const { return unasked_; }
  int osError() const { return osError_; }
  // A reply came over the connection.
  bool answered() const { return answered_; }

 private:
  enum class Phase { kIdle, kConnecting, kConnected, kSending, kReceiving };

  int stepConnect();
  int stepSend();
  int stepReceive(basestation_message* reply);
  // The failure of a request or a connect, `status`, with the system's
  // error `os`: the connection ends.
  int fail(int status, int os = 0);
  // The status of a connection the station ended, closed in order
  // (`reset` false) or reset, as the request under way meets it.
  int ended(bool reset, int os);
  // One non-blocking receive into the buffer after `filled_`, at most `room`
  // bytes: the count, 0 at an end of stream, -1 for nothing yet (would
  // block), or -2 on a failure (osError_ set).
  int receiveSome(std::size_t room);
  void closeSocket();

  Phase phase_ = Phase::kIdle;
  SocketHandle socket_ = kInvalidSocket;
  SocketHandle held_ = kInvalidSocket;  // a failed connection kept open (setHoldFailed)
  bool started_ = false;
  Framing framing_ = Framing::kStrict;
  bool holdFailed_ = false;
  int replyTimeoutMs_ = BASESTATION_REPLY_TIMEOUT_MS;
  Clock::time_point deadline_{};
  bool answered_ = false;
  int pendingStatus_ = BASESTATION_OK;  // an end met by drain, for the next request
  int pendingOs_ = 0;
  char request_[kRequestMax] = {};
  std::size_t requestSize_ = 0;
  std::size_t sent_ = 0;
  char buffer_[kBufferSize] = {};
  std::size_t filled_ = 0;
  std::size_t replySize_ = 0;
  std::uint64_t unasked_ = 0;
  int osError_ = 0;
};

}  // namespace basestation
