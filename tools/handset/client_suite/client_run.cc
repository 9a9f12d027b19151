#include "tools/handset/client_suite/client_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "net/socket_errors.h"
#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/serve/player.h"
#include "tools/handset/serve/socket_client.h"
#include "tools/handset/serve/station_script.h"
#include "tools/handset/system/child_process.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/system/command_marks.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_reading.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// How long a handset has to make its first connection: a program's start,
// under Wine too.
constexpr auto kConnectWithin = 30s;
// How often the case looks at the handset's process and the listener.
constexpr int kSliceMillis = 50;
// A send to a handset that never reads fails instead of holding its thread.
constexpr int kSendTimeoutMillis = 10000;
// How long the player waits for each request: the case's bound ends it first.
constexpr auto kRequestWait = 300s;
// What of the handset's output a failed case shows: its last bytes.
constexpr std::size_t kOutputShown = 400;
// The most a case keeps of its notes (of its wire log: kWireLogCap).
constexpr std::size_t kNotesCap = 1000;

double secondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A rule a handset broke, and its place among the rules: a request too long
// is also malformed, and so is a pipelined pair read as one, so the cause is
// told first.
struct BrokenRule {
  const char* rule;
  int rank;
};

// A request longer than the station reads: the suite's own note.
constexpr BrokenRule kTooLongRequest{kRule100Bytes, 0};

BrokenRule ruleOfNote(ClientNoteKind kind) {
  switch (kind) {
    case ClientNoteKind::kSplit:
      return {kRuleOneSend, 1};
    case ClientNoteKind::kPipelined:
    case ClientNoteKind::kSeveralMessages:
      return {kRuleOneAtATime, 2};
    case ClientNoteKind::kWire:
      break;
  }
  return {kRuleWellFormed, 3};
}

// A note the handset earned on one receive of one connection.
struct SeenNote {
  int connection;
  int receive;
  BrokenRule broken;
  std::string text;
};

// What a case saw, written by every connection's thread.
class CaseRecord {
 public:
  explicit CaseRecord(Clock::time_point origin) : origin_(origin) {}

  void log(int connection, WireAct act, std::string bytes = "", std::string words = "") {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Whatever a handset sends, the memory stays bounded.
    if (log_.textSize() > kWireLogCap) {
      if (!logCut_) log_.add(WireEvent{0, 0, WireAct::kCut, "", "(the wire log is cut here)"});
      logCut_ = true;
      return;
    }
    log_.add(WireEvent{logMillis(secondsSince(origin_)), connection, act, std::move(bytes),
                       std::move(words)});
  }
  void note(SeenNote seen) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (notes_.size() < kNotesCap) notes_.push_back(std::move(seen));
  }
  void act() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastAct_ = Clock::now();
  }
  // The station holds a reply back on purpose (wait N, pieces N): no bound
  // runs until its turn ends.
  void holding(bool on) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holding_ += on ? 1 : -1;
    lastAct_ = Clock::now();
  }
  bool holding() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return holding_ > 0;
  }
  void replied(int connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (connection == 1 && !firstReply_) firstReply_ = Clock::now();
  }
  WireLog wireLog() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::vector<SeenNote> notes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  std::optional<Clock::time_point> lastAct() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastAct_;
  }
  std::optional<Clock::time_point> firstReply() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return firstReply_;
  }

  std::atomic<bool> over{false};  // the handset has gone: waits end now

 private:
  const Clock::time_point origin_;
  mutable std::mutex mutex_;
  WireLog log_;
  bool logCut_ = false;
  std::vector<SeenNote> notes_;
  std::optional<Clock::time_point> lastAct_;
  std::optional<Clock::time_point> firstReply_;
  int holding_ = 0;
};

// A served connection as the player uses it, watched: every receive and
// send goes to the wire log and through the station's reading of a client.
class WatchedLink final : public ClientLink {
 public:
  WatchedLink(SocketHandle socket, int connection, CaseRecord& record, double quietSeconds)
      : inner_(socket, kSendTimeoutMillis),
        connection_(connection),
        record_(record),
        quiet_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(quietSeconds))) {}

  // The script's last line has been played: the quiet wait applies.
  void lastLinePlayed() { lastPlayed_ = true; }

  Received receive(Clock::time_point deadline) override {
    if (lastPlayed_ && quiet_.count() > 0) {
      deadline = std::min(deadline, Clock::now() + quiet_);
    }
    Received got;
    for (;;) {
      // In slices, so a handset gone (with a process that still holds the
      // socket) does not keep the case.
      const auto slice = std::min(deadline, Clock::now() + kPollSlice);
      got = inner_.receive(slice);
      if (got.status != ReceiveStatus::kTimedOut || Clock::now() >= deadline || record_.over) {
        break;
      }
    }
    judge(got);
    return got;
  }

  bool send(std::string_view bytes, int& socketError) override {
    const bool sent = inner_.send(bytes, socketError);
    if (sent) {
      record_.log(connection_, WireAct::kReply, std::string(bytes));
    } else {
      record_.log(connection_, WireAct::kFailed, std::string(bytes), "send failed: ");
    }
    checks_.reply(bytes);
    record_.replied(connection_);
    return sent;
  }

  // The station holds its reply back, or sends it in pieces: whatever the
  // handset sends meanwhile is judged as it comes (the player keeps it for
  // its next line), so a request sent before the whole reply is seen as such.
  Received watch(Clock::duration duration) override {
    const Clock::time_point end = Clock::now() + duration;
    record_.holding(true);
    Received got;
    got.status = ReceiveStatus::kTimedOut;
    while (Clock::now() < end) {
      if (record_.over || interruptRequested()) {
        got.status = ReceiveStatus::kStopped;
        break;
      }
      got = inner_.receive(std::min(end, Clock::now() + 50ms));
      if (got.status != ReceiveStatus::kTimedOut) {
        judge(got);
        break;
      }
    }
    record_.holding(false);
    return got;
  }

  // A close, a reset or a half-close of the station's own leaves a request
  // cut short unjudged: the rest may have been on its way.
  void close() override {
    held_.clear();
    record_.log(connection_, WireAct::kClose);
    inner_.close();
  }
  void reset() override {
    held_.clear();
    record_.log(connection_, WireAct::kReset);
    inner_.reset();
  }
  void halfClose() override {
    held_.clear();
    record_.log(connection_, WireAct::kHalfClose);
    inner_.halfClose();
  }

 private:
  // Bytes that may be the first piece of a request still coming.
  static bool cutShort(std::string_view bytes) {
    return completeMessageSize(bytes) == 0 && bytes.size() < kMaxWireSize;
  }
  void releaseHeld() {
    for (SeenNote& seen : held_) record_.note(std::move(seen));
    held_.clear();
  }

  // Logs one receive and judges it as the station reads a client.
  void judge(const Received& got) {
    if (got.status == ReceiveStatus::kClosed) {
      releaseHeld();  // the handset left with its request cut short
      record_.log(connection_, WireAct::kClosedByClient);
      return;
    }
    if (got.status == ReceiveStatus::kFailed) {
      releaseHeld();
      record_.log(connection_, WireAct::kFailed, "",
                  std::string("connection failed: ") + socketErrorText(got.socketError));
      return;
    }
    if (got.status != ReceiveStatus::kBytes) return;
    record_.log(connection_, WireAct::kRequest, got.bytes);
    ++receives_;
    if (got.bytes.size() > kRequestBufferSize) {
      record_.note({connection_, receives_, kTooLongRequest,
                    std::to_string(got.bytes.size()) +
                        " bytes in one request: the station reads at most " +
                        std::to_string(kRequestBufferSize) + " a receive"});
    }
    std::vector<ClientNote> notes = checks_.request(got.bytes);
    const bool split = std::any_of(notes.begin(), notes.end(), [](const ClientNote& n) {
      return n.kind == ClientNoteKind::kSplit;
    });
    // The cut first piece of a split request is malformed only as the split
    // made it.
    if (!split) releaseHeld();
    held_.clear();
    for (ClientNote& note : notes) {
      SeenNote seen{connection_, receives_, ruleOfNote(note.kind), std::move(note.text)};
      if (cutShort(got.bytes)) {
        held_.push_back(std::move(seen));
      } else {
        record_.note(std::move(seen));
      }
    }
  }

  SocketClient inner_;
  int connection_;
  CaseRecord& record_;
  Clock::duration quiet_;
  std::atomic<bool> lastPlayed_{false};
  ClientChecks checks_;
  int receives_ = 0;
  std::vector<SeenNote> held_;  // the notes of a request cut short, until it is told why
};

// The player's reports for one connection: each turn is an act of the
// station, and its failure is told in the wire log.
class ConnectionEvents final : public ServeEvents {
 public:
  ConnectionEvents(CaseRecord& record, WatchedLink& link, const ServeStep* last)
      : record_(record), link_(link), last_(last) {}
  void connected(int) override { record_.act(); }
  void turn(const Turn& turn) override {
    record_.act();
    if (turn.step == last_) link_.lastLinePlayed();
    // A handset that leaves is told already, as the connection's close.
    if (!turn.failure.empty() && turn.failed != TurnFailure::kClientClosed) {
      record_.log(turn.client, WireAct::kNote, "", "serve: " + turn.failure);
    }
  }
  void ended(int, bool, int) override {}

 private:
  CaseRecord& record_;
  WatchedLink& link_;
  const ServeStep* last_;
};

struct Connection {
  std::thread thread;
  std::unique_ptr<WatchedLink> link;
  std::unique_ptr<ConnectionEvents> events;
};

std::vector<ServeStep> stepsOf(const ClientCase& c) {
  StationScriptReader reader;
  std::string error;
  int line = 0;
  for (const std::string& text : c.script) reader.add(text, ++line, error);
  reader.finish(line, error);
  return reader.steps();
}

// The handset's last words, for a case it failed or could not run.
std::string outputTail(const ChildProcess& child) {
  std::string text = child.standardError();
  if (text.empty()) text = child.standardOutput();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > kOutputShown) text = "..." + text.substr(text.size() - kOutputShown);
  return text.empty() ? "" : " (its output: " + escape(text) + ")";
}

// How the handset's process ended, in words.
std::string endedHow(const ChildProcess& child) {
  if (child.signal() != 0) return "was killed by signal " + std::to_string(child.signal());
  return "exited with status " + std::to_string(child.exitStatus());
}

// A signal that ended the handset: its own, or one the shell reports as
// 128 + N when it did not hand its process over to the command.
int deathSignal(const ChildProcess& child) {
  if (child.signal() != 0) return child.signal();
  const int status = child.exitStatus();
  return status > 128 && status < 128 + 65 ? status - 128 : 0;
}

void judgeNotes(const std::vector<SeenNote>& notes, CaseResult& result) {
  if (notes.empty()) return;
  const SeenNote& first = *std::min_element(
      notes.begin(), notes.end(),
      [](const SeenNote& a, const SeenNote& b) { return a.broken.rank < b.broken.rank; });
  result.brokenRule = first.broken.rule;
  result.note(Verdict::kFailed, result.brokenRule + ": connection " +
                                    std::to_string(first.connection) + ", request " +
                                    std::to_string(first.receive) + ": " + first.text);
}

}  // namespace

CaseListener listenForCase() {
  CaseListener made;
  SocketAddress* address = nullptr;
  made.socket = makeListenSocket();
  if (made.socket == kInvalidSocket || makeAddress(address, kDefaultHost, 0) == -1 ||
      bindAndListen(made.socket, address) == -1) {
    made.error =
        std::string("cannot listen on ") + kDefaultHost + ": " + socketErrorText(lastSocketError());
    if (made.socket != kInvalidSocket) closeSocket(std::exchange(made.socket, kInvalidSocket));
    return made;
  }
  made.port = localPort(made.socket);
  return made;
}

std::string clientCommandFor(const std::string& command, int port) {
  return withMark(withMark(command, kHostMark, kDefaultHost), kPortMark, std::to_string(port));
}

namespace {

// How the handset's run went, as the case served its connections.
struct HandsetRun {
  std::list<Connection> connections;
  bool overstayed = false;
  bool interrupted = false;
  std::string overstayWhy;
  Clock::time_point endedAt{};
  std::optional<Clock::time_point> lastAct;  // the station's last act before it ended
};

// Why the handset has overstayed: its time after the station's last act (or
// to its first connect) is up; empty while it has not.
std::string overstay(const ClientCase& c, const CaseRecord& record, Clock::time_point start) {
  const auto lastAct = record.lastAct();
  const Clock::time_point deadline =
      lastAct ? *lastAct + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(c.endSeconds))
              : start + kConnectWithin;
  if (Clock::now() < deadline || record.holding()) return "";
  return lastAct ? "still running " + formatFixed(c.endSeconds, 0) +
                       " s after the station's last act; ended by the suite"
                 : "did not connect within " + std::to_string(kConnectWithin.count()) +
                       " s; ended by the suite";
}

// Accepts the handset's connections (each `c.acceptDelaySeconds` after it
// was seen) and plays `steps` to each on a thread of its own, until the
// handset ends, overstays, or the run is interrupted.
void serveHandset(const ClientCase& c, const std::vector<ServeStep>& steps,
                  const CaseListener& listener, ChildProcess& child, CaseRecord& record,
                  Clock::time_point start, HandsetRun& run) {
  SocketAddress* peer = nullptr;  // accept writes no address where none is given
  // When the connect now waiting for its accept was first seen.
  Clock::time_point pendingSince{};
  bool pending = false;
  for (;;) {
    if (child.ended()) break;
    if (interruptRequested()) {
      run.interrupted = true;
      break;
    }
    run.overstayWhy = overstay(c, record, start);
    if (!run.overstayWhy.empty()) {
      run.overstayed = true;
      break;
    }
    if (waitReadable(listener.socket, kSliceMillis) != 1) continue;
    if (!pending) pendingSince = Clock::now();
    pending = true;
    if (secondsSince(pendingSince) < c.acceptDelaySeconds) continue;
    pending = false;
    const SocketHandle socket = acceptConnection(listener.socket, peer);
    if (socket == kInvalidSocket) continue;
    const int number = static_cast<int>(run.connections.size()) + 1;
    record.log(number, WireAct::kConnected, "", "connected");
    Connection& made = run.connections.emplace_back();
    made.link = std::make_unique<WatchedLink>(socket, number, record, c.quietSeconds);
    made.events = std::make_unique<ConnectionEvents>(record, *made.link, &steps.back());
    made.thread = std::thread([&steps, &made, number] {
      playClient(number, steps, *made.link, *made.events, kRequestWait);
    });
  }
  run.endedAt = Clock::now();
  run.lastAct = record.lastAct();
}

// Judges how the handset ended: a signal, leaving before a late reply,
// overstaying; told, when nothing failed, how it ended after what it met.
void judgeEnding(const ClientCase& c, const ChildProcess& child, const CaseRecord& record,
                 const HandsetRun& run, Clock::time_point start, CaseResult& result) {
  const double ranFor = std::chrono::duration<double>(run.endedAt - start).count();
  if (!run.overstayed && deathSignal(child) != 0) {
    result.brokenRule = kRuleNoSignal;
    result.note(Verdict::kFailed,
                std::string(kRuleNoSignal) + ": the client " + endedHow(child) +
                    (child.signal() == 0 ? " (a signal, as the shell tells it)" : "") +
                    outputTail(child));
  }
  if (c.lateReply && !record.firstReply()) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleReplyTimeout;
    result.note(Verdict::kFailed, std::string(kRuleReplyTimeout) + ": the client left " +
                                      formatFixed(ranFor, 1) +
                                      " s into the case, before the reply a busy station sends");
  }
  if (run.overstayed) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleEndsByItself;
    result.note(Verdict::kFailed, std::string(kRuleEndsByItself) + ": the client " +
                                      run.overstayWhy + outputTail(child));
  }
  if (result.verdict == Verdict::kOk && c.outcome != nullptr) {
    const double waited =
        run.lastAct ? std::chrono::duration<double>(run.endedAt - *run.lastAct).count() : 0;
    result.note(Verdict::kInformational, "the client " + endedHow(child) + " " + c.outcome + ", " +
                                             formatFixed(std::max(0.0, waited), 1) +
                                             " s after the station's last act");
  }
}

}  // namespace

CaseResult runClientCase(const ClientCase& c, const std::string& command, CaseListener listener,
                         Clock::time_point origin) {
  CaseResult result;
  result.suiteCase = &c.suiteCase;
  result.reproduce = serveReproduce(c);
  if (listener.socket == kInvalidSocket) {
    result.block("", listener.error);
    return result;
  }
  const Clock::time_point start = Clock::now();
  const std::vector<ServeStep> steps = stepsOf(c);
  CaseRecord record(origin);
  std::string error;
  const std::string port = std::to_string(listener.port);
  std::unique_ptr<ChildProcess> child =
      ChildProcess::start(clientCommandFor(command, listener.port), error,
                          {{"HANDSET_HOST", kDefaultHost}, {"HANDSET_PORT", port}});
  if (child == nullptr) {
    closeSocket(listener.socket);
    result.block("", "the client command could not be started: " + error);
    return result;
  }
  HandsetRun run;
  serveHandset(c, steps, listener, *child, record, start, run);
  child->stop(kStopGrace);
  child->wait(kStopGrace);
  record.over = true;
  closeSocket(listener.socket);
  for (Connection& made : run.connections) made.thread.join();
  result.wireLog = record.wireLog();
  result.seconds = std::chrono::duration<double>(run.endedAt - start).count();
  result.observed = true;

  if (run.interrupted) {
    result.block("", "the run was interrupted");
    return result;
  }
  if (run.connections.empty()) {
    result.block("", run.overstayed
                         ? "the client " + run.overstayWhy
                         : "the client never connected to " + std::string(kDefaultHost) + ":" +
                               port + ": it " + endedHow(*child) + outputTail(*child));
    return result;
  }
  judgeNotes(record.notes(), result);
  judgeEnding(c, *child, record, run, start, result);
  if (result.verdict == Verdict::kOk) result.reproduce.clear();
  return result;
}

}  // namespace basestation
