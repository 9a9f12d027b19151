// What one request/reply exchange with a station brought: the bytes that came
// back, how it ended and how long it waited, on the clock that times every
// wait of the handset. Filled in by the link, read by the output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/message.h"
#include "tools/handset/system/clock.h"

namespace basestation {

enum class RequestReplyStatus { kReply, kClosed, kTimedOut, kFailed, kInterrupted };

struct RequestReply {
  RequestReplyStatus status = RequestReplyStatus::kFailed;
  std::string received;       // every byte that came back, reply first
  std::string unaskedBefore;  // bytes already waiting when the request was sent
  std::size_t replySize = 0;  // bytes of the first whole message (kReply)
  Clock::duration waited{};   // from the request's send to the reply or the end
  int socketError = 0;        // kFailed: the Windows Sockets number
};

// The reply `exchange` brought (kReply): its first whole message, decoded.
inline Message replyOf(const RequestReply& exchange) {
  return decodeMessage(std::string_view(exchange.received).substr(0, exchange.replySize));
}

// Bytes that came with the reply to `exchange`, after it (kReply): nobody
// asked for them.
inline std::string_view unaskedAfter(const RequestReply& exchange) {
  if (exchange.status != RequestReplyStatus::kReply) return {};
  return std::string_view(exchange.received).substr(exchange.replySize);
}

}  // namespace basestation
