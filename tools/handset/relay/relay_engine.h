// The relay's engine: one thread that accepts clients, connects each to the
// station at once, and forwards every receive of either side as one send to
// the other, mirroring closes and resets. Buffers are bounded per direction:
// a side that cannot take more stops the other side being read.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/socket_ops.h"
#include "tools/handset/cli/listen_options.h"
#include "tools/handset/cli/relay_options.h"

namespace basestation {

// Bytes one side may have waiting for the other before the relay stops
// reading it: a few hundred of the longest messages.
constexpr std::size_t kRelayBufferBytes = 64 * 1024;
// What one receive takes, and so the most one send forwards.
constexpr int kRelayReceiveBytes = 16 * 1024;

// How a side's connection ended.
enum class RelayEnd { kClientClose, kClientReset, kStationClose, kStationReset };

// What the engine saw, told as it happens, in order. Client numbers count
// from 1 in the order the relay accepted them.
class RelayObserver {
 public:
  virtual ~RelayObserver() = default;
  // The relay listens on `port`.
  virtual void listening(int port) = 0;
  virtual void connected(int client) = 0;
  // A client could not be accepted (it stays in the backlog for a while).
  virtual void acceptFailed(const std::string& reason) = 0;
  // The station could not be reached for `client`, which was closed.
  virtual void unreachable(int client, const std::string& reason) = 0;
  // No connection to the station could be made for `client` (out of
  // descriptors, say), which was closed: the others go on.
  virtual void turnedAway(int client, const std::string& reason) = 0;
  // One receive from the client, forwarded as one send (unless a fault
  // drops it); `segments`: the data segments it came in, -1 when not known.
  virtual void request(int client, std::string_view bytes, int segments) = 0;
  // One receive from the station.
  virtual void reply(int client, std::string_view bytes) = 0;
  virtual void ended(int client, RelayEnd end) = 0;
  // A fault option acted: `what` tells what the client was done.
  virtual void fault(int client, const std::string& what) = 0;
  // --replace-reply: the station's reply `stationReply` (one receive or
  // more, whole) was kept from the client, and `rule` answered instead: its
  // reply sent in the station's place (as late and in as many pieces as the
  // other faults say), or the client closed or reset.
  virtual void answered(int client, std::string_view stationReply, const ReplyRule& rule) = 0;
  // Both connections of `client` are closed.
  virtual void sessionOver(int client) = 0;
  // --wait-station: the station could not be reached for `client`, which is
  // held while the relay tries again.
  virtual void waiting(int client, const std::string& reason) = 0;
  // A held client closed or reset its connection (told by ended() first):
  // it was closed at once, and nothing it sent reached the station.
  virtual void leftHeld(int client) = 0;
};

// Runs the relay where `listen` says (its port required) until Ctrl-C (or
// SIGTERM), or with --once until the first client's session is over. 0, or
// -1 with the reason in `error` when it could not start listening.
int serveRelay(const ListenOptions& listen, const RelayOptions& options, SocketAddress* station,
               RelayObserver& observer, std::string& error);

}  // namespace basestation
