#include "tools/handset/station_suite/client_connection.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "protocol/message.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/suite/timing.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

ClientConnection::~ClientConnection() {
  if (socket_ != kInvalidSocket) closeSocket(socket_);
}

bool ClientConnection::connect(SocketAddress* address, Clock::time_point deadline, bool retry,
                               std::string& error) {
  std::optional<StationLink> link =
      StationLink::open(address, deadline - Clock::now(), error, nullptr, retry);
  if (!link) return false;
  socket_ = link->release();
  connectedAt_ = Clock::now();
  note(connectedText());
  connectLogged_ = log_ != nullptr;
  return true;
}

std::string ClientConnection::connectedText() const {
  return station_ == 0 ? "connected" : "connected to station " + std::to_string(station_);
}

void ClientConnection::logTo(std::string* log) {
  log_ = log;
  if (log_ == nullptr || connectLogged_ || connectedAt_ == Clock::time_point{}) return;
  *log_ += formatFixed(secondsBetween(origin_, connectedAt_), 3) + " client " +
           std::to_string(number_) + " " + connectedText() + "\n";
  connectLogged_ = true;
}

bool ClientConnection::send(const std::string& bytes, std::string& error) {
  note("> " + escape(bytes));
  if (sendWhole(socket_, bytes) == 0) return true;
  error = std::string("send failed: ") + socketErrorText(lastSocketError());
  note(error);
  return false;
}

Got ClientConnection::receive(Clock::time_point deadline, std::string& message,
                              std::string& error) {
  for (;;) {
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
      message = pending_;
      error = "no whole reply in time";
      return Got::kTimedOut;
    }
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
  note("reset");
  closeWithReset(socket_);
  socket_ = kInvalidSocket;
}

void ClientConnection::halfClose() {
  note("half-close");
  shutdownSending(socket_);
}

void ClientConnection::close() {
  if (socket_ == kInvalidSocket) return;
  note("close");
  closeSocket(socket_);
  socket_ = kInvalidSocket;
}

void ClientConnection::note(const std::string& what) {
  if (log_ == nullptr || log_->size() >= kLogCap) return;
  const std::string head =
      formatFixed(secondsBetween(origin_, Clock::now()), 3) + " client " + std::to_string(number_);
  *log_ += head + " " + what + "\n";
  if (log_->size() >= kLogCap) {
    *log_ += head + " ... (the wire log stops here, at the suite's cap of " +
             std::to_string(kLogCap) + " bytes)\n";
  }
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
    note("< " + escape(bytes));
    if (pending_.size() + bytes.size() > kReceiveCap) {
      capped_ = "the station sent more than " + std::to_string(kReceiveCap) +
                " bytes the client did not ask for or could not read as a message (the "
                "suite's cap a client)";
      error = capped_;
      note(error);
      pending_.append(bytes, 0, kReceiveCap - pending_.size());
      return Got::kFailed;
    }
    pending_ += bytes;
    return Got::kMessage;
  }
  if (received == 0) {
    error = "the station closed the connection";
    note("closed by the station");
    return Got::kClosed;
  }
  error = std::string("connection failed: ") + socketErrorText(lastSocketError());
  note(error);
  return Got::kFailed;
}

std::string mergeLogs(const std::vector<std::string>& logs) {
  std::vector<std::pair<double, std::string>> lines;
  for (const std::string& log : logs) {
    for (const std::string_view view : splitLines(log)) {
      const std::string line(view);
      lines.emplace_back(std::strtod(line.c_str(), nullptr), line);
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string merged;
  for (const auto& line : lines) merged += line.second + "\n";
  return merged;
}

}  // namespace basestation
