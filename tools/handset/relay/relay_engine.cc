#include "tools/handset/relay/relay_engine.h"

#include <algorithm>
#include <deque>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "net/socket_errors.h"
#include "protocol/message.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/system/idle_cores.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// How soon Ctrl-C is seen while nothing happens (Windows delivers it on
// another thread, which wakes no wait).
constexpr auto kWakeUp = std::chrono::milliseconds(100);
// How long the listener rests after an accept failed.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How often a held client's station connection is tried again.
constexpr auto kRetryPause = std::chrono::milliseconds(200);
// How long the relay looks for the answer without sleeping after it
// forwarded bytes. On an idle machine, an answer that comes while the relay
// sleeps waits for a sleeping core to wake its thread, which costs more than
// the forwarding itself; a client and a station that answer at once are
// answered within this. Bounded, so a slow side costs at most this much CPU
// a receive.
constexpr auto kBusyWait = std::chrono::microseconds(100);
// Only while a core is idle: there looking takes no one's time, where on a
// busy machine wake-ups are quick and a relay that does not sleep is one more
// thread the others wait for. Asked this often.
constexpr auto kIdleLook = std::chrono::milliseconds(100);

struct Chunk {
  std::string bytes;
  Clock::time_point due;  // not sent before (a delayed or split reply)
  bool endsReply = true;  // the last piece of one station receive
};

// The bytes of one side on their way to the other.
struct Flow {
  std::deque<Chunk> chunks;
  std::size_t bytes = 0;
  bool sourceEnded = false;  // the source closed in order
  bool passedOn = false;     // ... and the destination was told so

  void push(std::string_view data, Clock::time_point due, bool endsReply = true) {
    chunks.push_back({std::string(data), due, endsReply});
    bytes += data.size();
  }
  bool full() const { return bytes >= kRelayBufferBytes; }
};

struct Session {
  int number = 0;
  SocketHandle client = kInvalidSocket;
  SocketHandle station = kInvalidSocket;
  bool connecting = true;
  // --wait-station: until when the client is held, and when the station is
  // tried next while no connect is under way.
  Clock::time_point holdUntil{};
  std::optional<Clock::time_point> retryAt;
  bool waitingTold = false;     // ... and so held until the station is connected
  Flow up;                      // client to station
  Flow down;                    // station to client
  SegmentTally clientSegments;  // what the client's receives came in
  int requests = 0;
  int replies = 0;  // station receives sent on whole to the client
  bool over = false;
  // --replace-reply: for each request forwarded and not answered yet, the
  // rule that answers it for the station (nullptr: the station does), and
  // the station's reply being kept from the client while it is not whole.
  std::deque<const ReplyRule*> answering;
  const ReplyRule* keeping = nullptr;
  std::string kept;
  std::string replying;  // a reply forwarded in part: its next receive is no new reply
};

// Requests waiting for their replies that --replace-reply keeps track of:
// far more than a client that waits for its replies ever has; a client that
// floods past it has the rest answered by the station.
constexpr std::size_t kMaxAnswering = 4096;

// The first rule that matches `request` as the station reads it: the first
// message of one receive.
const ReplyRule* matchingRule(const std::vector<ReplyRule>& rules, std::string_view request) {
  const std::string_view read = request.substr(0, kRequestBufferSize);
  const Message message = decodeMessage(read);
  for (const ReplyRule& rule : rules) {
    if (!rule.request || matchesReply(*rule.request, message, read)) return &rule;
  }
  return nullptr;
}

std::string ordinal(int n) {
  const int tens = n % 100;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : n % 10 == 1              ? "st"
                       : n % 10 == 2              ? "nd"
                       : n % 10 == 3              ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

// How sending what was due went.
enum class Sent { kGoing, kDestinationGone, kResetFault };

bool wouldBlock() {
  return lastSocketError() == kWsaEWouldBlock;
}

class Engine {
 public:
  Engine(const ListenOptions& listen, const RelayOptions& options, SocketAddress* station,
         RelayObserver& observer)
      : listen_(listen), options_(options), station_(station), observer_(observer) {}

  int run(std::string& error);

 private:
  // Opens the listener where --listen says; kInvalidSocket with the reason
  // in `error`.
  SocketHandle openListener(SocketAddress*& record, std::string& error);
  // Tells the observer of each session that is over, and forgets it.
  void dropOverSessions();
  // With --once, the first client's session is over.
  bool done() const { return listen_.once && firstOver_; }
  // Fills waits_ and places_ for the next wait: the listener first, then
  // each session's open descriptors. Returns when to wake at the latest.
  Clock::time_point planWait(SocketHandle listener, Clock::time_point now);
  // Acts on what the wait found ready.
  void serviceReady(SocketHandle listener, SocketAddress*& record, Clock::time_point now);
  // Looks at waits_ without sleeping until `until`, while a core is idle:
  // as waitSockets, 0 when nothing came.
  int lookBusy(Clock::time_point until);
  // Ends the sessions still open with the relay, in order.
  void closeAll();
  void accept(SocketHandle listener, SocketAddress*& record);
  void service(Session& s, int clientReady, int stationReady, Clock::time_point now);
  void finishConnecting(Session& s);
  // One receive from a client held for the station: kept for the station,
  // or the client's leaving, which ends the session unforwarded.
  void readHeld(Session& s, Clock::time_point now);
  // Begins (again) the station connection of `s`.
  void connectStation(Session& s, Clock::time_point now);
  // The station connection of `s` failed with `code`: held for another try,
  // turned away, or closed as unreachable.
  void connectFailed(Session& s, int code, Clock::time_point now);
  // One receive of one direction (`down`: station to client), forwarded.
  void read(Session& s, bool down, Clock::time_point now);
  // Queues a client's receive; false when a fault ended the session instead.
  bool queueRequest(Session& s, std::string_view bytes, Clock::time_point now);
  // Queues a station's receive, as late and in as many pieces as the faults
  // say; false when --replace-reply keeps it from the client.
  bool queueReply(Session& s, std::string_view bytes, Clock::time_point now);
  // Queues one reply's bytes, as late and in as many pieces as the faults say.
  void pushReply(Session& s, std::string_view bytes, Clock::time_point now);
  // --replace-reply: the station's reply kept in s.kept is whole; the rule
  // answers in its place (its reply sent, or the client closed or reset).
  void answerFor(Session& s, Clock::time_point now);
  // Sends what is due of one direction; tells, but does not act on, how it
  // ended, so the caller can show the event first.
  Sent send(Session& s, bool down, Clock::time_point now);
  void settle(Session& s, bool down, Sent sent);
  void passOnEnd(Session& s, bool down);
  // Ends the session: `failed` with a reset (mirroring one), `other` in order.
  void closeBoth(Session& s, bool resetClient, bool resetStation);

  const ListenOptions& listen_;
  const RelayOptions& options_;
  SocketAddress* station_;
  RelayObserver& observer_;
  std::list<Session> sessions_;
  int nextNumber_ = 1;
  Clock::time_point acceptPausedUntil_{};
  bool firstOver_ = false;
  std::vector<SocketWait> waits_;
  // Where each session's two entries are in waits_ (none: -1): only open
  // descriptors are waited on, so the wait never has more entries than the
  // process has descriptors.
  std::vector<std::pair<int, int>> places_;
  // Bytes were just forwarded: look without sleeping until then.
  Clock::time_point busyUntil_{};
  Clock::time_point idleAsked_{};
  bool coreIdle_ = false;  // as coreToSpare() said when asked
};

void closeEnd(SocketHandle& socket, bool reset) {
  if (socket == kInvalidSocket) return;
  if (reset) {
    closeWithReset(socket);
  } else {
    closeSocket(socket);
  }
  socket = kInvalidSocket;
}

void Engine::closeBoth(Session& s, bool resetClient, bool resetStation) {
  closeEnd(s.client, resetClient);
  closeEnd(s.station, resetStation);
  s.over = true;
}

void Engine::accept(SocketHandle listener, SocketAddress*& record) {
  // Every client waiting is taken now, each with its station connection
  // begun at once, so the station sees them in the order they came.
  for (;;) {
    const SocketHandle client = acceptConnection(listener, record);
    if (client == kInvalidSocket) {
      if (wouldBlock()) return;
      // Out of descriptors, say: the client stays in the backlog, and the
      // listener rests a while instead of waking the loop at once again.
      observer_.acceptFailed(socketErrorText(lastSocketError()));
      acceptPausedUntil_ = Clock::now() + kAcceptPause;
      return;
    }
    Session& s = sessions_.emplace_back();
    s.number = nextNumber_++;
    s.client = client;
    setNonBlocking(client);
    setNoDelay(client);
    observer_.connected(s.number);
    const Clock::time_point now = Clock::now();
    s.holdUntil = now + std::chrono::seconds(options_.waitStationSeconds);
    connectStation(s, now);
    if (now < acceptPausedUntil_) return;  // turned away: no descriptor left
  }
}

void Engine::connectStation(Session& s, Clock::time_point now) {
  s.retryAt.reset();
  s.station = startConnect(station_);
  if (s.station == kInvalidSocket) connectFailed(s, lastSocketError(), now);
}

void Engine::connectFailed(Session& s, int code, Clock::time_point now) {
  closeEnd(s.station, false);
  if (code == kWsaEMFile || code == kWsaENoBufs) {
    // Out of descriptors or buffers: the relay's limit, not the station's
    // absence; this client goes, the others go on, and the listener rests
    // so those in the backlog wait for a descriptor instead of going too.
    observer_.turnedAway(s.number, socketErrorText(code));
    closeBoth(s, false, false);
    acceptPausedUntil_ = now + kAcceptPause;
    return;
  }
  if (now < s.holdUntil) {
    if (!s.waitingTold) observer_.waiting(s.number, socketErrorText(code));
    s.waitingTold = true;
    s.retryAt = now + kRetryPause;
    return;
  }
  observer_.unreachable(s.number, socketErrorText(code));
  closeBoth(s, false, false);
}

void Engine::finishConnecting(Session& s) {
  if (s.retryAt) return;
  const int done = finishConnect(s.station, 0);
  if (done == 0) return;
  if (done == -1) {
    connectFailed(s, lastSocketError(), Clock::now());
    return;
  }
  setNonBlocking(s.station);
  setNoDelay(s.station);
  s.connecting = false;
}

void Engine::readHeld(Session& s, Clock::time_point now) {
  char buffer[kRelayReceiveBytes];
  const int received = receiveCounted(s.client, buffer, sizeof buffer, s.clientSegments);
  if (received == -1 && wouldBlock()) return;
  if (received > 0) {
    // Forwarded once the station is connected; shown now, as it came.
    const std::string_view bytes(buffer, static_cast<std::size_t>(received));
    if (queueRequest(s, bytes, now)) observer_.request(s.number, bytes, s.clientSegments.segments);
    return;
  }
  // Gone before the station came: what it sent must not reach the station
  // as if someone still waited for the reply.
  observer_.ended(s.number, received == 0 ? RelayEnd::kClientClose : RelayEnd::kClientReset);
  observer_.leftHeld(s.number);
  closeBoth(s, false, false);
}

void Engine::read(Session& s, bool down, Clock::time_point now) {
  char buffer[kRelayReceiveBytes];
  // The client's receives are counted in segments: a request sent in
  // pieces shows even when one receive reads it whole.
  const int received = down ? receiveInto(s.station, buffer, sizeof buffer)
                            : receiveCounted(s.client, buffer, sizeof buffer, s.clientSegments);
  if (received == -1 && wouldBlock()) return;
  if (received == -1) {
    // A reset is passed on as a reset to the other side.
    observer_.ended(s.number, down ? RelayEnd::kStationReset : RelayEnd::kClientReset);
    closeBoth(s, down, !down);
    return;
  }
  if (received == 0) {
    observer_.ended(s.number, down ? RelayEnd::kStationClose : RelayEnd::kClientClose);
    (down ? s.down : s.up).sourceEnded = true;
    passOnEnd(s, down);
    return;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(received));
  busyUntil_ = now + kBusyWait;
  if (down) {
    if (!queueReply(s, bytes, now)) {
      // Kept from the client until whole (or longer than the station's
      // replies ever are).
      if (completeMessageSize(s.kept) == 0 && s.kept.size() < kRequestBufferSize) return;
      answerFor(s, now);
      return;
    }
  } else if (!queueRequest(s, bytes, now)) {
    return;
  }
  // Forwarded first (at once, unless a fault delays it), shown after: a slow
  // terminal must not hold it back.
  const Sent sent = send(s, down, now);
  if (down) {
    observer_.reply(s.number, bytes);
  } else {
    observer_.request(s.number, bytes, s.clientSegments.segments);
  }
  settle(s, down, sent);
}

bool Engine::queueRequest(Session& s, std::string_view bytes, Clock::time_point now) {
  ++s.requests;
  if (s.requests == options_.faults.dropRequest) {
    observer_.request(s.number, bytes, s.clientSegments.segments);
    observer_.fault(s.number, "closed the client's connection without forwarding its " +
                                  ordinal(s.requests) + " request");
    closeBoth(s, false, false);
    return false;
  }
  s.up.push(bytes, now);
  if (!options_.faults.replaceReplies.empty() && s.answering.size() < kMaxAnswering) {
    s.answering.push_back(matchingRule(options_.faults.replaceReplies, bytes));
  }
  return true;
}

bool Engine::queueReply(Session& s, std::string_view bytes, Clock::time_point now) {
  if (!options_.faults.replaceReplies.empty()) {
    // A reply begins here unless the last receive left one cut short.
    if (s.keeping == nullptr && s.replying.empty() && !s.answering.empty()) {
      s.keeping = s.answering.front();
      s.answering.pop_front();
    }
    if (s.keeping != nullptr) {
      // The station still answers, so it stays in step (one reply a
      // request); the client gets the rule's reply once the station's is whole.
      s.kept.append(bytes);
      return false;
    }
    s.replying.append(bytes);
    while (const std::size_t whole = completeMessageSize(s.replying)) s.replying.erase(0, whole);
    if (s.replying.size() >= kRequestBufferSize) s.replying.clear();
  }
  pushReply(s, bytes, now);
  return true;
}

void Engine::pushReply(Session& s, std::string_view bytes, Clock::time_point now) {
  const Clock::time_point due = now + std::chrono::milliseconds(options_.faults.delayMillis);
  if (options_.faults.splitReplies && bytes.size() >= 2) {
    const std::size_t half = bytes.size() / 2;
    s.down.push(bytes.substr(0, half), due, false);
    s.down.push(bytes.substr(half), due + std::chrono::milliseconds(kSplitGapMillis));
  } else {
    s.down.push(bytes, due);
  }
}

void Engine::answerFor(Session& s, Clock::time_point now) {
  const ReplyRule& rule = *std::exchange(s.keeping, nullptr);
  const std::string stationReply = std::exchange(s.kept, std::string());
  if (rule.by == ReplacedBy::kReply) pushReply(s, rule.reply, now);
  const Sent sent = send(s, true, now);
  observer_.answered(s.number, stationReply, rule);
  if (rule.by == ReplacedBy::kClose || rule.by == ReplacedBy::kReset) {
    const bool reset = rule.by == ReplacedBy::kReset;
    closeBoth(s, reset, reset);
    return;
  }
  settle(s, true, sent);
}

Sent Engine::send(Session& s, bool down, Clock::time_point now) {
  Flow& flow = down ? s.down : s.up;
  const SocketHandle to = down ? s.client : s.station;
  while (!flow.chunks.empty() && flow.chunks.front().due <= now) {
    Chunk& chunk = flow.chunks.front();
    const int sent = sendBytes(to, chunk.bytes.data(), static_cast<int>(chunk.bytes.size()));
    if (sent == -1 && wouldBlock()) return Sent::kGoing;
    if (sent == -1) return Sent::kDestinationGone;
    flow.bytes -= static_cast<std::size_t>(sent);
    if (static_cast<std::size_t>(sent) < chunk.bytes.size()) {
      chunk.bytes.erase(0, static_cast<std::size_t>(sent));
      return Sent::kGoing;
    }
    const bool endsReply = chunk.endsReply;
    flow.chunks.pop_front();
    if (down && endsReply && ++s.replies == options_.faults.resetAfter) return Sent::kResetFault;
  }
  return Sent::kGoing;
}

void Engine::settle(Session& s, bool down, Sent sent) {
  switch (sent) {
    case Sent::kGoing:
      passOnEnd(s, down);
      return;
    case Sent::kDestinationGone:
      // The source learns it as a reset would tell.
      observer_.ended(s.number, down ? RelayEnd::kClientReset : RelayEnd::kStationReset);
      closeBoth(s, !down, down);
      return;
    case Sent::kResetFault:
      observer_.fault(s.number,
                      "reset the client's connection after its " + ordinal(s.replies) + " reply");
      closeBoth(s, true, true);
      return;
  }
}

void Engine::passOnEnd(Session& s, bool down) {
  Flow& flow = down ? s.down : s.up;
  if (!flow.sourceEnded || flow.passedOn || !flow.chunks.empty()) return;
  shutdownSending(down ? s.client : s.station);
  flow.passedOn = true;
  if (s.up.passedOn && s.down.passedOn) closeBoth(s, false, false);
}

void Engine::service(Session& s, int clientReady, int stationReady, Clock::time_point now) {
  if (s.connecting) {
    if (s.waitingTold && (clientReady & kWaitReadable) != 0) readHeld(s, now);
    // Asked every round, not only when the wait says so: WSAPoll on older
    // Windows never reports a connect that failed.
    if (!s.over) finishConnecting(s);
    return;
  }
  if ((clientReady & kWaitReadable) != 0) read(s, false, now);
  if (!s.over && (stationReady & kWaitReadable) != 0) read(s, true, now);
  if (!s.over && (stationReady & kWaitWritable) != 0) settle(s, false, send(s, false, now));
  if (!s.over && (clientReady & kWaitWritable) != 0) settle(s, true, send(s, true, now));
}

SocketHandle Engine::openListener(SocketAddress*& record, std::string& error) {
  const std::string& host = listen_.host;
  const int port = listen_.port.value();  // the command line requires it
  if (makeAddress(record, host.empty() ? nullptr : host.c_str(), port) == -1) {
    error = unresolvedHost(host, lastSocketError());
    return kInvalidSocket;
  }
  const SocketHandle listener = makeListenSocket();
  if (listener != kInvalidSocket && bindAndListen(listener, record) != -1 &&
      setNonBlocking(listener) != -1) {
    return listener;
  }
  const int code = lastSocketError();
  const std::string where =
      (host.empty() ? std::string("port ") : escape(host) + ":") + std::to_string(port);
  error = "cannot listen on " + where + ": " + socketErrorText(code);
  if (code == kWsaEAddrInUse) error += " (another program listens there: choose another port)";
  if (listener != kInvalidSocket) closeSocket(listener);
  return kInvalidSocket;
}

void Engine::dropOverSessions() {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (!it->over) {
      ++it;
      continue;
    }
    observer_.sessionOver(it->number);
    if (it->number == 1) firstOver_ = true;
    it = sessions_.erase(it);
  }
}

Clock::time_point Engine::planWait(SocketHandle listener, Clock::time_point now) {
  Clock::time_point wake = now + kWakeUp;
  waits_.assign(1, SocketWait{listener, now < acceptPausedUntil_ ? 0 : kWaitReadable, 0});
  places_.clear();
  const auto place = [&](SocketHandle socket, int events) {
    waits_.push_back({socket, events, 0});
    return static_cast<int>(waits_.size()) - 1;
  };
  for (const Session& s : sessions_) {
    // Held for the station, the client is watched: what it sends is kept
    // for the station (while the buffer takes it), its leaving seen at once.
    const int held = s.waitingTold && !s.up.full() ? kWaitReadable : 0;
    if (s.retryAt) {
      wake = std::min(wake, *s.retryAt);
      places_.emplace_back(held == 0 ? -1 : place(s.client, held), -1);
      continue;
    }
    if (s.connecting) {
      places_.emplace_back(held == 0 ? -1 : place(s.client, held), place(s.station, kWaitWritable));
      continue;
    }
    int client = s.up.sourceEnded || s.up.full() ? 0 : kWaitReadable;
    int station = s.down.sourceEnded || s.down.full() ? 0 : kWaitReadable;
    for (const bool down : {false, true}) {
      const Flow& flow = down ? s.down : s.up;
      if (flow.chunks.empty()) continue;
      if (flow.chunks.front().due <= now) {
        (down ? client : station) |= kWaitWritable;
      } else {
        wake = std::min(wake, flow.chunks.front().due);
      }
    }
    places_.emplace_back(place(s.client, client), place(s.station, station));
  }
  return wake;
}

void Engine::serviceReady(SocketHandle listener, SocketAddress*& record, Clock::time_point now) {
  std::size_t at = 0;
  for (Session& s : sessions_) {
    const auto [client, station] = places_[at++];
    if (s.retryAt) {
      if (client >= 0 && (waits_[client].ready & kWaitReadable) != 0) readHeld(s, now);
      if (!s.over && *s.retryAt <= now) connectStation(s, now);
      continue;
    }
    service(s, client < 0 ? 0 : waits_[client].ready, station < 0 ? 0 : waits_[station].ready, now);
  }
  if ((waits_[0].ready & kWaitReadable) != 0) accept(listener, record);
}

int Engine::lookBusy(Clock::time_point until) {
  Clock::time_point now = Clock::now();
  if (now >= until) return 0;
  if (now - idleAsked_ >= kIdleLook) {
    coreIdle_ = coreToSpare();
    idleAsked_ = now;
  }
  while (coreIdle_ && now < until) {
    const int ready = waitSockets(waits_.data(), static_cast<int>(waits_.size()), 0);
    if (ready != 0) return ready;
    now = Clock::now();
  }
  return 0;
}

void Engine::closeAll() {
  for (Session& s : sessions_) {
    closeBoth(s, false, false);
    observer_.sessionOver(s.number);
  }
  sessions_.clear();
}

int Engine::run(std::string& error) {
  SocketAddress* record = nullptr;
  const SocketHandle listener = openListener(record, error);
  if (listener == kInvalidSocket) return -1;
  observer_.listening(localPort(listener));
  while (!interruptRequested() && !done()) {
    dropOverSessions();
    if (done()) break;
    const Clock::time_point now = Clock::now();
    const Clock::time_point wake = planWait(listener, now);
    int ready = lookBusy(std::min(busyUntil_, wake));
    if (ready == 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
      ready = waitSockets(waits_.data(), static_cast<int>(waits_.size()),
                          static_cast<int>(std::max<long long>(left.count(), 0)));
    }
    if (ready == -1) {
      error = std::string("cannot wait on the connections: ") + socketErrorText(lastSocketError());
      break;
    }
    serviceReady(listener, record, Clock::now());
  }
  closeAll();
  closeSocket(listener);
  return error.empty() ? 0 : -1;
}

}  // namespace

int serveRelay(const ListenOptions& listen, const RelayOptions& options, SocketAddress* station,
               RelayObserver& observer, std::string& error) {
  return Engine(listen, options, station, observer).run(error);
}

}  // namespace basestation
