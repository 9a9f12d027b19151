// One client connection of the suite, with its wire log: connect, send,
// receive one whole message, and the ways a client leaves.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/link/socket_session.h"
#include "tools/handset/station_suite/evidence.h"
#include "tools/handset/suite/wire_log.h"

namespace basestation {

class ClientConnection {
 public:
  ClientConnection(int number, Clock::time_point origin) : number_(number), origin_(origin) {}
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  int number() const { return number_; }
  // The station it talks to, said where it connects when the suite runs
  // several side by side; 0 (the default) says nothing.
  void setStation(int station) { station_ = station; }
  Clock::time_point connectedAt() const { return connectedAt_; }
  // Where the connection logs what it sends and receives; nullptr for nowhere. The
  // first log it gets also learns when it connected, if that went unlogged.
  void logTo(WireLog* log);

  // Connects before `deadline`; with `retry`, a refused connect is tried
  // again (a station just started may not listen yet).
  bool connect(SocketAddress* address, Clock::time_point deadline, bool retry, std::string& error);
  bool send(const std::string& bytes, std::string& error);
  // Reads up to one whole message; what follows it stays pending. `error`
  // says why there is none, and `message` then holds what came. More than
  // kReceiveCap bytes without a whole message is a failure.
  Got receive(Clock::time_point deadline, std::string& message, std::string& error);
  // Bytes that arrived unasked: pending ones and any waiting now.
  std::string takeUnasked();
  bool pendingEmpty() const { return pending_.empty(); }
  // Why the connection stopped reading at kReceiveCap; empty while it has not.
  const std::string& capped() const { return capped_; }

  void reset();
  void halfClose();
  void close();
  // Words of the suite's own about the client.
  void note(const std::string& what);

 private:
  // One receive into pending_: kMessage when bytes came.
  Got readChunk(std::string& error);

  // "connected", with the station when it is told, at `at`.
  WireEvent connectedEvent(Clock::time_point at) const;
  // Logs `event`, unless the log is full: the wire log of one client is
  // capped whatever a station sends (the bytes it holds by kReceiveCap).
  void log(WireEvent event);
  WireEvent event(WireAct act, std::string bytes = "", std::string words = "") const;

  int number_;
  int station_ = 0;
  Clock::time_point origin_;
  SocketHandle socket_ = kInvalidSocket;
  Clock::time_point connectedAt_{};
  std::string pending_;
  std::string capped_;
  WireLog* log_ = nullptr;
  bool connectLogged_ = false;
};

}  // namespace basestation
